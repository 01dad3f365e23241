// The first-run window: each of the three steps, and the key step with a
// refused key.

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
    name: "try",
    view: "onboarding",
    setup(fake) {
      fake.setHandler("has_api_key", () => true);
    },
  },
];
