// The mode menu: all ten modes, a shorter list with the selection moved, the
// list with a long mode name, and own modes lettered after the built-in ones.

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
];
