// The mode menu: all ten modes, a shorter list with the selection moved, and
// the list with a long mode name.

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
];
