import { afterEach, describe, expect, it } from "vitest";
import { buildReview, reviewedText } from "../src/result/review";
import { finished, type Mounted } from "./result-harness";

// [case, selection, model's text, taken per change, text expected, changes]
const TABLE: [string, string, string, boolean[], string, number][] = [
  ["diacritics, the first left", "As rytoj busiu namie.", "Aš rytoj būsiu namie.", [false, true], "As rytoj būsiu namie.", 2],
  ["punctuation added", "Labas pasauli kaip sekasi", "Labas, pasauli! Kaip sekasi?", [true, false, false, true], "Labas, pasauli kaip sekasi?", 4],
  [
    "line breaks and double spaces outside the changes",
    "Pirma eilute.\n\nAntra  eilutė,  be klaidų.\r\nTrečia",
    "Pirma eilutė.\n\nAntra  eilutė,  be klaidų.\r\nTrečia.",
    [true, false],
    "Pirma eilutė.\n\nAntra  eilutė,  be klaidų.\r\nTrečia",
    2,
  ],
  ["a change of white space, left", "Labas  rytas", "Labas rytas", [false], "Labas  rytas", 1],
  ["changes at the start and the end", "labas rytas", "Labas rytas.", [true, true], "Labas rytas.", 2],
  ["adjacent words", "as eisiu i parduotuve", "aš eisiu į parduotuvę", [true, false, true], "aš eisiu i parduotuvę", 3],
  ["a word and its comma are one change", "Labs vakars, drauge", "Labas vakaras. Drauge", [true, false, true], "Labas vakars, Drauge", 3],
  ["the selection's outer white space stays", "\n  Labs vakars\n\n", "Labas vakaras", [true, true], "\n  Labas vakaras\n\n", 2],
  ["a removed word, left", "Labai labai gerai", "Labai gerai", [false], "Labai labai gerai", 1],
  ["nothing to change", "Viskas gerai.\n", "Viskas gerai.", [], "Viskas gerai.\n", 0],
  ["emoji and quotes kept", "Jis tarė: „labas“ 🙂 ir isejo", "Jis tarė: „Labas“ 🙂 ir išėjo.", [false, true], "Jis tarė: „labas“ 🙂 ir išėjo.", 2],
];

describe("the text made of the taken changes", () => {
  it.each(TABLE)("%s", (_, original, revised, taken, expected, count) => {
    const review = buildReview(original, revised);
    expect(review.changes).toHaveLength(count);
    expect(reviewedText(review, taken)).toBe(expected);
    // Taking everything gives the model's text inside the selection's outer white space;
    // leaving everything gives the selection back byte for byte.
    const lead = original.slice(0, original.length - original.trimStart().length);
    const trail = original.slice(original.trimEnd().length);
    expect(reviewedText(review, review.changes.map(() => true))).toBe(lead + revised.trim() + trail);
    expect(reviewedText(review, review.changes.map(() => false))).toBe(original);
  });

  it("a text rewritten past the edit limit is one change, still exact both ways", () => {
    const original = Array.from({ length: 1500 }, (_, i) => `žodis${i}`).join(" ") + "\n";
    const revised = Array.from({ length: 1500 }, (_, i) => `kitas${i}`).join(" ");
    const review = buildReview(original, revised);
    expect(review.changes).toHaveLength(1);
    expect(reviewedText(review, [true])).toBe(revised + "\n");
    expect(reviewedText(review, [false])).toBe(original);
  });

  it("a change holds exactly the words it replaces", () => {
    const review = buildReview("Labs vakars, drauge", "Labas vakaras. Drauge");
    expect(review.changes).toEqual([
      { removed: "Labs", added: "Labas" },
      { removed: "vakars,", added: "vakaras." },
      { removed: "drauge", added: "Drauge" },
    ]);
  });
});

const mounted: Mounted[] = [];
async function track(pending: Promise<Mounted>) {
  const m = await pending;
  mounted.push(m);
  return m;
}
afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
});

const key = (k: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  document.dispatchEvent(event);
  return event;
};

const ORIGINAL = "As rytoj busiu namie, paskambink";
const ANSWER = "Aš rytoj būsiu namie, paskambink.";

function units(m: Mounted) {
  return [...m.app.querySelectorAll<HTMLElement>(".content .chg")];
}
const counter = (m: Mounted) => m.app.querySelector(".content + .pills .pill")?.textContent;
const current = (m: Mounted) => units(m).findIndex((u) => u.classList.contains("cur"));

describe("taking and leaving proofreading changes", () => {
  it("the keys move between changes, Space leaves one, Enter pastes only what was taken", async () => {
    const m = await track(finished("istaisyti", ANSWER, { original: ORIGINAL }));
    expect(units(m)).toHaveLength(3);
    expect(counter(m)).toBe("Priimta 3 iš 3");
    expect(current(m)).toBe(0);

    expect(key("ArrowRight").defaultPrevented).toBe(true);
    expect(current(m)).toBe(1);
    expect(key(" ").defaultPrevented).toBe(true);
    expect(counter(m)).toBe("Priimta 2 iš 3");
    // A left change shows the selection's words, the offer crossed out.
    expect(units(m)[1].className).toBe("chg cur left");
    expect(units(m)[1].querySelector(".was")?.textContent).toBe("busiu");
    expect(units(m)[1].querySelector("ins")).toBeNull();

    key("Tab");
    expect(current(m)).toBe(2);
    // Past the last change Tab goes on to the buttons.
    expect(key("Tab").defaultPrevented).toBe(false);
    expect(key("ArrowRight").defaultPrevented).toBe(true);
    expect(current(m)).toBe(2);
    key("Tab", { shiftKey: true });
    key("ArrowLeft");
    expect(current(m)).toBe(0);

    expect(key("Enter").defaultPrevented).toBe(true);
    await m.flush();
    expect(m.calls("paste_result")).toEqual([{ text: "Aš rytoj busiu namie, paskambink." }]);
    expect(m.calls("copy_result")).toEqual([]);
  });

  it("a click takes or leaves a change and makes it the current one", async () => {
    const m = await track(finished("istaisyti", ANSWER, { original: ORIGINAL }));
    units(m)[2].click();
    expect(current(m)).toBe(2);
    expect(counter(m)).toBe("Priimta 2 iš 3");
    units(m)[2].click();
    expect(counter(m)).toBe("Priimta 3 iš 3");
  });

  it("leave all and take all; Copy gives the same text as Paste", async () => {
    const m = await track(finished("istaisyti", ANSWER, { original: ORIGINAL }));
    const pill = (text: string) =>
      [...m.app.querySelectorAll<HTMLButtonElement>(".pills button")].find((b) => b.textContent === text)!;
    pill("Atmesti visus").click();
    expect(counter(m)).toBe("Priimta 0 iš 3");
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    await m.flush();
    expect(m.calls("copy_result")).toEqual([{ text: ORIGINAL }]);
    pill("Priimti visus").click();
    key("ArrowRight");
    key(" ");
    m.app.querySelector<HTMLButtonElement>(".foot .lnk.on")!.click();
    await m.flush();
    expect(m.calls("paste_result")).toEqual([{ text: "Aš rytoj busiu namie, paskambink." }]);
  });

  it("a late note redraws the view and keeps what was left", async () => {
    const m = await track(finished("istaisyti", ANSWER, { original: ORIGINAL }));
    key(" ");
    m.emit("run:note", { message: "Įklijuoti nepavyko.", runId: 42 });
    await m.flush();
    expect(m.app.querySelector(".note")).not.toBeNull();
    expect(counter(m)).toBe("Priimta 2 iš 3");
    expect(current(m)).toBe(0);
  });

  it("keys on a focused button are the button's", async () => {
    const m = await track(finished("istaisyti", ANSWER, { original: ORIGINAL }));
    m.app.querySelector<HTMLButtonElement>(".fab")!.focus();
    expect(key(" ").defaultPrevented).toBe(false);
    expect(key("Enter").defaultPrevented).toBe(false);
    expect(counter(m)).toBe("Priimta 3 iš 3");
  });

  it("nothing to fix leaves Space and the arrows alone", async () => {
    const same = await track(finished("istaisyti", "Viskas gerai.", { original: "Viskas gerai." }));
    expect(counter(same)).toBe("Klaidų nerasta");
    expect(key("ArrowRight").defaultPrevented).toBe(false);
  });
});

describe("rewriting shows its changes on request", () => {
  const original = "Prašau atsiųsti dokumentus greitai.";
  const answer = "Prašome pateikti dokumentus iki penktadienio.";

  it("the text as today until Rodyti pakeitimus; then the same review", async () => {
    const m = await track(finished("perrasyti", answer, { original }));
    expect(units(m)).toHaveLength(0);
    expect(key("Enter").defaultPrevented).toBe(true);
    expect(m.calls("copy_result")).toEqual([{ text: answer }]);

    const show = [...m.app.querySelectorAll<HTMLButtonElement>(".content + .pills button")].at(-1)!;
    expect(show.textContent).toBe("Rodyti pakeitimus");
    show.click();
    expect(units(m).length).toBeGreaterThan(0);
    expect(m.app.querySelector(".content + .pills .pill.on")?.textContent).toBe("Rodyti pakeitimus");
    key(" ");
    key("Enter");
    await m.flush();
    expect(m.calls("paste_result")).toHaveLength(1);
    const pasted = m.calls("paste_result")[0].text as string;
    expect(pasted.startsWith("Prašau")).toBe(true);
    expect(pasted.endsWith("iki penktadienio.")).toBe(true);
  });

  it("a rewriting placed to be reviewed opens with its changes", async () => {
    const m = await track(finished("perrasyti", answer, { original, review: true }));
    expect(units(m).length).toBeGreaterThan(0);
    expect(current(m)).toBe(0);
  });

  it("other modes have no review", async () => {
    const m = await track(finished("vienu_sakiniu", answer, { original, review: true }));
    expect(units(m)).toHaveLength(0);
    expect(m.app.querySelector(".pills")).toBeNull();
  });
});
