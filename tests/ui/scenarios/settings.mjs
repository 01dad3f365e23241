// The settings window: every tab, a hotkey being recorded, a failed save and
// the key tab's states.

const failingSave = (fake) => {
  fake.setHandler("save_settings", (args) => [
    [args.settings.menu_hotkey, "BadAccess"],
    ["Ctrl+Shift+4", "BadAccess"],
  ]);
};

// Two own modes after the built-in ones, the second switched off.
const withOwnModes = (fake, kit) => {
  const s = kit.defaultSettings();
  s.own_modes = [
    {
      id: "anglu", name: "Į anglų kalbą", description: "Mano tonu",
      instruction: "Translate into English and keep my tone.", place: "inline", hotkey: "Ctrl+Alt+E", enabled: true,
    },
    {
      id: "savivaldybei", name: "Oficialiai savivaldybei", description: "",
      instruction: "Make it formal for the municipality.", place: "window", hotkey: null, enabled: false,
    },
  ];
  fake.setHandler("get_settings", () => s);
};

export default [
  {
    name: "modes",
    view: "settings",
    setup(fake, kit) {
      const s = kit.defaultSettings();
      s.modes.faktu_patikra.enabled = false;
      s.modes.scam.hotkey = null;
      s.modes.istaisyti.place = "inline";
      fake.setHandler("get_settings", () => s);
    },
  },
  {
    // Proofreading placed to be reviewed, scrolled to the two modes that can be.
    name: "modes-reviewed",
    view: "settings",
    setup(fake, kit) {
      const s = kit.defaultSettings();
      s.modes.istaisyti = { ...s.modes.istaisyti, place: "window", review: true };
      s.modes.perrasyti.place = "inline";
      fake.setHandler("get_settings", () => s);
    },
    async actions(page) {
      await page.evaluate(() => document.querySelector(".pane").scrollTo(0, 10000));
      const pills = await page.$$eval(".row .place .pill", (all) => all.map((p) => p.className));
      if (JSON.stringify(pills) !== '["pill on","pill"]') throw new Error("review switches: " + JSON.stringify(pills));
    },
  },
  {
    name: "modes-recording",
    view: "settings",
    async actions(page) {
      await page.locator(".row .hk").nth(1).click();
    },
  },
  {
    name: "modes-saved",
    view: "settings",
    themes: ["light"],
    async actions(page) {
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "modes-save-failed",
    view: "settings",
    setup: failingSave,
    async actions(page) {
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "own-modes",
    view: "settings",
    setup: withOwnModes,
    async actions(page) {
      await page.locator(".own-add").scrollIntoViewIfNeeded();
    },
  },
  {
    name: "own-form",
    view: "settings",
    setup: withOwnModes,
    async actions(page) {
      await page.locator(".own-add").click();
      await page.locator(".own-name").fill("Į užduotį");
      await page.locator(".own-description").fill("Jira bilietas iš laiško");
      await page.locator(".own-form .hk").click();
      await page.keyboard.press("Control+Alt+KeyJ");
      await page.locator(".own-buttons .lnk.on").click();  // no instruction yet: refused in words
      await page.locator(".own-buttons").scrollIntoViewIfNeeded();
    },
  },
  {
    name: "own-delete-ask",
    view: "settings",
    themes: ["light"],
    setup: withOwnModes,
    async actions(page) {
      await page.locator(".row.own .own-actions button").nth(1).click();
      await page.locator(".own-add").scrollIntoViewIfNeeded();
    },
  },
  {
    name: "general",
    view: "settings",
    setup(fake) {
      fake.setHandler("list_models", () => ["gemini-3.5-flash", "gemini-3.5-pro"]);
    },
    async actions(page) {
      await page.locator(".tabs button").nth(1).click();
    },
  },
  {
    name: "general-history-clear-ask",
    view: "settings",
    async actions(page) {
      await page.locator(".tabs button", { hasText: "Bendri" }).click();
      await page.locator(".history-clear button").click();
    },
  },
  {
    name: "general-history-newer",
    view: "settings",
    setup(fake) {
      fake.setHandler("history_status", () => ({ state: "newer", set_aside: null }));
    },
    async actions(page) {
      await page.locator(".tabs button", { hasText: "Bendri" }).click();
    },
  },
  {
    name: "general-recording",
    view: "settings",
    themes: ["light"],
    async actions(page) {
      await page.locator(".tabs button").nth(1).click();
      await page.locator(".line .hk").click();
    },
  },
  {
    name: "general-server",
    view: "settings",
    setup(fake) {
      fake.setHandler("server_presets", () => [
        { name: "Ollama", base_url: "http://localhost:11434/v1", running: true },
        { name: "llama.cpp", base_url: "http://localhost:8080/v1", running: false },
        { name: "LM Studio", base_url: "http://localhost:1234/v1", running: false },
      ]);
      fake.setHandler("list_server_models", () => ["llama3.2", "qwen3:0.6b"]);
    },
    async actions(page, ctx) {
      await page.locator(".tabs button").nth(1).click();
      await page.locator(".seg button", { hasText: "Kitas serveris" }).click();
      await ctx.frames(2);
    },
  },
  {
    name: "general-server-refused",
    view: "settings",
    themes: ["light"],
    setup(fake, kit) {
      const s = kit.defaultSettings();
      s.provider = { kind: "openai_compatible", base_url: "https://api.example.com/v1", model: "" };
      fake.setHandler("get_settings", () => s);
      fake.setHandler("list_server_models", () => {
        throw "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį nustatymuose.";
      });
      fake.setHandler("set_server_key", () => {
        throw "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį nustatymuose.";
      });
    },
    async actions(page, ctx) {
      await page.locator(".tabs button").nth(1).click();
      await page.locator(".server-key input").fill("sk-example");
      await page.locator(".server-key button").click();
      await ctx.frames(2);
    },
  },
  {
    name: "key-none",
    view: "settings",
    async actions(page) {
      await page.locator(".tabs button").nth(2).click();
    },
  },
  {
    name: "key-stored-refused",
    view: "settings",
    setup(fake) {
      fake.setHandler("key_hint", () => "••••••••x7Qz");
      fake.setHandler("set_api_key", () => {
        throw "Tai nepanašu į raktą. Nukopijuok visą raktą iš aistudio.google.com/apikey.";
      });
    },
    async actions(page) {
      await page.locator(".tabs button").nth(2).click();
      await page.locator("input.field").fill("trumpas");
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "key-works",
    view: "settings",
    themes: ["light"],
    setup(fake) {
      fake.setHandler("set_api_key", () => null);
    },
    async actions(page) {
      await page.locator(".tabs button").nth(2).click();
      await page.locator("input.field").fill("AIzaSyExampleExampleExample1234");
      await page.locator(".foot .fab").click();
    },
  },
  {
    name: "about",
    view: "settings",
    async actions(page) {
      await page.locator(".tabs button").nth(3).click();
    },
  },
  {
    // A desktop with no tray area: the notice, and Quit in the about tab.
    name: "about-no-tray",
    view: "settings",
    setup(fake) {
      fake.setHandler("has_tray", () => false);
    },
    async actions(page, ctx) {
      await page.locator(".tabs button").nth(3).click();
      await page.locator(".foot button", { hasText: "Išeiti" }).click();
      if ((await ctx.calls("quit_app")).length !== 1) throw new Error("Išeiti did not call quit_app");
    },
  },
  {
    name: "forced-colors",
    view: "settings",
    media: { forcedColors: "active" },
  },
];
