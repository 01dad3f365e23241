// The mode menu: all ten modes, a shorter list with the selection moved, the
// list with a long mode name, own modes lettered after the built-in ones, and
// the instruction field above them: focused, typed in, and an instruction
// brought back with ↑.

export default [
  {
    name: "all",
    view: "menu",
  },
  {
    name: "three-selected",
    view: "menu",
    setup(fake, kit) {
      const s = kit.defaultSettings();
      for (const [id, entry] of Object.entries(s.modes)) {
        entry.enabled = ["santrauka", "scam", "vertimas"].includes(id);
      }
      fake.setHandler("get_settings", () => s);
    },
    async actions(page) {
      await page.keyboard.press("ArrowDown");
    },
  },
  {
    name: "none",
    view: "menu",
    themes: ["light"],
    setup(fake, kit) {
      const s = kit.defaultSettings();
      for (const entry of Object.values(s.modes)) entry.enabled = false;
      fake.setHandler("get_settings", () => s);
    },
  },
  {
    name: "own-modes",
    view: "menu",
    setup(fake, kit) {
      const s = kit.defaultSettings();
      for (const [id, entry] of Object.entries(s.modes)) entry.enabled = ["santrauka", "vertimas"].includes(id);
      const own = (id, name, description) => ({
        id, name, description, instruction: "x", place: "window", hotkey: null, enabled: true,
      });
      s.own_modes = [
        own("anglu", "Į anglų kalbą", "Mano tonu"),
        own("bilietas", "Į užduotį", ""),
        own("savivaldybei", "Oficialiai savivaldybei", "Raštas seniūnijai"),
      ];
      fake.setHandler("get_settings", () => s);
    },
  },
  {
    name: "ask-focused",
    view: "menu",
    setup(fake) {
      fake.setHandler("get_settings", () => null);
    },
    async actions(page, ctx) {
      await ctx.emit("menu:open", { ask: true });
      await ctx.frames(2);
      const focused = await page.evaluate(() => document.activeElement?.className);
      if (focused !== "ask-field") throw new Error("the field is not focused: " + focused);
    },
  },
  {
    name: "ask-typed",
    view: "menu",
    setup(fake, kit) {
      const s = kit.defaultSettings();
      s.recent_instructions = ["Išvardyk visus vardus ir datas", "Sutrumpink iki dviejų sakinių"];
      fake.setHandler("get_settings", () => s);
    },
    async actions(page, ctx) {
      await page.keyboard.press("Tab");
      await page.keyboard.press("ArrowUp");
      await ctx.frames(1);
      const value = await page.inputValue(".ask-field");
      if (value !== "Išvardyk visus vardus ir datas") throw new Error("↑ brought back " + value);
      await page.keyboard.type(" lentele");
    },
  },
  {
    name: "forced-colors",
    view: "menu",
    media: { forcedColors: "active" },
  },
];
