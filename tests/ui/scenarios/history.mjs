// The history window: kept answers of several kinds, a search that finds
// one, none found, a removal waiting for its undo, and the history off.

// Each entry's age in milliseconds; setup turns it into a time.
const rows = [
  { id: 4, ago: 5 * 60000, mode: "santrauka", mode_name: "Santrauka", instruction: "", ending: "done", pasted: false, turns: 2,
    selection: "Savivaldybės tarybos posėdžio protokolas Nr. 12, 2027 m. sausio 4 d.", answer: "Taryba pritarė biudžeto projektui ir atidėjo mokyklų tinklo pertvarką." },
  { id: 3, ago: 50 * 60000, mode: "istaisyti", mode_name: "Ištaisyti", instruction: "", ending: "done", pasted: true,
    selection: "Rytoj ryte lis, todel susitikima perkeliame.", answer: "Rytoj ryte lis, todėl susitikimą perkeliame." },
  { id: 2, ago: 26 * 3600000, mode: "faktu_patikra", mode_name: "Faktų patikra", instruction: "", ending: "cut_off", pasted: false,
    selection: "Vilnius yra Lietuvos sostinė nuo 1323 metų.", answer: "TIESA – Vilnius pirmą kartą paminėtas Gedimino laiškuose 1323 m." },
  { id: 1, ago: 9 * 86400000, mode: "ticket", mode_name: "Į užduotį", instruction: "", ending: "quota", pasted: false,
    selection: "Spausdintuvas antrame aukšte vėl neveikia.", answer: "" },
];

export default [
  {
    name: "list",
    view: "history",
    args: { rows },
    setup(fake, kit, args) {
      const list = args.rows.map((r) => ({ ...r, at_ms: Date.now() - r.ago }));
      fake.setHandler("list_history", () => list);
    },
  },
  {
    name: "search",
    view: "history",
    args: { rows },
    setup(fake, kit, args) {
      const list = args.rows.map((r) => ({ ...r, at_ms: Date.now() - r.ago }));
      fake.setHandler("list_history", ({ search }) =>
        search ? list.filter((r) => r.answer.toLowerCase().includes("vilnius")) : list,
      );
    },
    async actions(page) {
      await page.locator(".hist-search input").fill("vilnius");
    },
  },
  {
    name: "nothing-found",
    view: "history",
    setup(fake) {
      fake.setHandler("list_history", () => []);
    },
    async actions(page) {
      await page.locator(".hist-search input").fill("ąžuolas");
    },
  },
  {
    name: "removed-undo",
    view: "history",
    args: { rows },
    setup(fake, kit, args) {
      const list = args.rows.map((r) => ({ ...r, at_ms: Date.now() - r.ago }));
      fake.setHandler("list_history", () => list);
    },
    async actions(page) {
      await page.locator(".hist-open").nth(1).focus();
      await page.keyboard.press("Delete");
    },
  },
  {
    name: "off",
    view: "history",
    setup(fake) {
      fake.setHandler("history_status", () => ({ state: "off", set_aside: null }));
    },
  },
  {
    name: "empty",
    view: "history",
    themes: ["light"],
  },
];
