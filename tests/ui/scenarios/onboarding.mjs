// The first-run window: each of the three steps, the key step with a
// refused key, and with a local server found running.

export default [
  {
    name: "welcome",
    view: "onboarding",
  },
  {
    name: "key",
    view: "onboarding",
    async actions(page) {
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "key-refused",
    view: "onboarding",
    setup(fake) {
      fake.setHandler("set_api_key", () => {
        throw "Google nepriima šio rakto. Patikrink, ar nukopijavai visą raktą, arba susikurk naują aistudio.google.com/apikey.";
      });
    },
    async actions(page) {
      await page.locator(".foot .fab").click();
      await page.locator("input.field").fill("AIzaSyExampleExampleExample1234");
      await page.keyboard.press("Enter");
    },
  },
  {
    name: "key-local-server",
    view: "onboarding",
    setup(fake) {
      fake.setHandler("server_presets", () => [
        { name: "Ollama", base_url: "http://localhost:11434/v1", running: true },
      ]);
    },
    async actions(page) {
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "try",
    view: "onboarding",
    setup(fake) {
      fake.setHandler("has_api_key", () => true);
    },
  },
];
