import { afterEach, describe, expect, it } from "vitest";
import { strings } from "../src/strings";
import { finished, mount, runInfo, RUN_ID, type Mounted } from "./result-harness";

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

describe("mounting and catching up", () => {
  it("subscribes to every run event before asking for the buffered run", async () => {
    const names = ["run:start", "run:text", "run:sources", "run:note", "run:done", "run:error"];
    let listening: number[] = [];
    const m = await track(
      mount(null, {
        result_ready: (_, fake) => {
          listening = names.map((n) => fake.listenerCount(n));
          return null;
        },
      }),
    );
    expect(listening).toEqual([1, 1, 1, 1, 1, 1]);
    expect(m.app.querySelector(".head")).not.toBeNull();
    expect(m.app.querySelector(".chip")).toBeNull();
    expect(m.app.querySelector(".body")).toBeNull();
  });

  it("events that arrive while result_ready is pending are neither lost nor doubled", async () => {
    let answer: (v: unknown) => void = () => {};
    const m = await track(mount(undefined, { result_ready: () => new Promise((r) => (answer = r)) }));
    m.emit("run:start", runInfo("vienu_sakiniu"));
    m.text("Vienas ");
    await m.flush();
    expect(m.content()?.textContent).toBe("Vienas");
    answer({ start: runInfo("vienu_sakiniu"), events: [["run:text", { chunk: "Vienas ", runId: RUN_ID }]] });
    await m.flush();
    m.text("du");
    await m.flush();
    expect(m.content()?.textContent).toBe("Vienas du");
  });

  it("a finished answer says which server answered it; a run without one says nothing", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("laisko_analize", { server: "http://localhost:11434/v1 · qwen3" }));
    m.text("{}");
    await m.flush();
    expect(m.app.querySelector(".srv")).toBeNull();
    m.emit("run:done", { ms: 900, runId: RUN_ID });
    await m.flush();
    expect(m.app.querySelector(".srv")?.textContent).toBe("Atsakė: http://localhost:11434/v1 · qwen3");
    m.emit("run:start", runInfo("santrauka", { runId: RUN_ID + 1 }));
    m.emit("run:done", { ms: 1, runId: RUN_ID + 1 });
    await m.flush();
    expect(m.app.querySelector(".srv")).toBeNull();
  });

  it("shows a half-streamed run at once and goes on live", async () => {
    const m = await track(
      mount({
        start: runInfo("vienu_sakiniu"),
        events: [
          ["run:text", { chunk: "Pirma ", runId: RUN_ID }],
          ["run:text", { chunk: "svetima", runId: RUN_ID + 1 }],
          ["menu:open", null],
          ["run:text", { chunk: "dalis", runId: RUN_ID }],
        ],
      }),
    );
    expect(m.content()?.textContent).toBe("Pirma dalis");
    m.text(" ir antra.");
    await m.flush();
    expect(m.content()?.textContent).toBe("Pirma dalis ir antra.");
    expect(m.footTexts()).toEqual(["Atšaukti"]);
  });

  it("a reply for an older run does not override a newer live run", async () => {
    let answer: (v: unknown) => void = () => {};
    const m = await track(mount(undefined, { result_ready: () => new Promise((r) => (answer = r)) }));
    m.emit("run:start", runInfo("santrauka", { runId: RUN_ID + 5, name: "Naujas" }));
    answer({ start: runInfo("santrauka", { name: "Senas" }), events: [] });
    await m.flush();
    expect(m.app.querySelector(".ttl")?.textContent).toBe("Naujas");
  });

  it.each([
    ["a rejected result_ready", () => Promise.reject("klaida")],
    ["a reply that is not an object", () => "šiukšlės"],
    ["a reply whose start has no runId", () => ({ start: { mode: "scam" }, events: [] })],
  ])("renders the empty view for %s", async (_, handler) => {
    const m = await track(mount(undefined, { result_ready: handler }));
    expect(m.app.querySelector(".win .head")).not.toBeNull();
    expect(m.app.querySelector(".body")).toBeNull();
  });
});

describe("events and rendering", () => {
  it("drops events of other runs and malformed payloads without rendering", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("vienu_sakiniu"));
    const before = m.renders();
    m.text("kita", RUN_ID + 1);
    m.emit("run:text", { chunk: 5, runId: RUN_ID });
    m.emit("run:text", "not an object");
    m.emit("run:note", { message: null, runId: RUN_ID });
    m.emit("run:start", { mode: "scam" });
    expect(m.pendingFrames()).toBe(0);
    await m.flush();
    expect(m.renders()).toBe(before);
    expect(m.content()?.querySelector(".dots")).not.toBeNull();
  });

  it("renders at most once per animation frame however many chunks arrive", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("santrauka"));
    const before = m.renders();
    for (let i = 0; i < 500; i++) m.text(`žodis${i} `);
    m.emit("run:sources", { runId: RUN_ID, sources: [{ title: "a", uri: "https://a.lt" }] });
    expect(m.pendingFrames()).toBe(1);
    await m.flush();
    expect(m.renders() - before).toBe(1);
    expect(m.content()?.textContent).toContain("žodis499");
  });

  it("draws the first words after a quiet spell at once; what follows within a frame waits for one", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("santrauka"));
    await m.flush();
    const before = m.renders();
    m.advance(300);
    m.text("Pirmieji ");
    expect(m.renders() - before).toBe(1);
    expect(m.content()?.textContent).toContain("Pirmieji");
    m.advance(5);
    m.text("žodžiai");
    expect(m.renders() - before).toBe(1);
    await m.flush();
    expect(m.renders() - before).toBe(2);
    expect(m.content()?.textContent).toContain("Pirmieji žodžiai");
  });

  it("a new run:start resets a finished run to waiting at once", async () => {
    const m = await track(finished("vienu_sakiniu", "Senas atsakymas."));
    m.emit("run:start", runInfo("vienu_sakiniu", { runId: RUN_ID + 1 }));
    expect(m.content()?.querySelector(".dots")).not.toBeNull();
    expect(m.content()?.textContent).not.toContain("Senas");
    m.text("vėlyvas gabalas");
    await m.flush();
    expect(m.content()?.textContent).not.toContain("vėlyvas");
  });

  it("waiting shows dots, three skeleton lines and only Cancel", async () => {
    const m = await track(mount({ start: runInfo("santrauka"), events: [] }));
    const widths = [...m.app.querySelectorAll<HTMLElement>(".content .skel")].map((s) => s.style.width);
    expect(widths).toEqual(["92%", "78%", "60%"]);
    expect(m.app.querySelectorAll(".dots i")).toHaveLength(3);
    expect(m.footTexts()).toEqual(["Atšaukti"]);
    expect(m.app.querySelector(".chip")?.textContent).toBe("Ctrl+Shift+1");
  });

  it("on Linux the header names the logo key Super", async () => {
    const m = await track(
      mount({ start: runInfo("santrauka", { hotkey: "Win+Shift+1" }), events: [] }, { platform: () => "linux" }),
    );
    await m.flush();
    expect(m.app.querySelector(".chip")?.textContent).toBe("Super+Shift+1");
  });

  it("the clock moves only the time figure while running and stops at done", async () => {
    const m = await track(mount({ start: runInfo("vienu_sakiniu"), events: [] }));
    expect(m.clockRunning()).toBe(true);
    const renders = m.renders();
    m.advance(3400);
    m.tick();
    expect(m.app.querySelector(".when b")?.textContent).toBe("3,4");
    expect(m.renders()).toBe(renders);
    m.done(12_345);
    await m.flush();
    expect(m.clockRunning()).toBe(false);
    m.advance(5000);
    m.tick();
    expect(m.app.querySelector(".when")?.textContent).toBe("12,3sek.");
  });

  it("keeps no clock running while no run is shown", async () => {
    const m = await track(mount());
    await m.flush();
    expect(m.clockRunning()).toBe(false);
    m.emit("run:start", runInfo("paaiskink"));
    await m.flush();
    expect(m.clockRunning()).toBe(true);
  });

  it("shows notes and at most six sources that open through open_url", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("paaiskink"));
    const sources = Array.from({ length: 8 }, (_, i) => ({ title: `š${i}`, uri: `https://s${i}.lt/` }));
    m.emit("run:sources", { runId: RUN_ID, sources: [{ title: "senas", uri: "https://x.lt" }] });
    m.emit("run:sources", { runId: RUN_ID, sources });
    m.text("Tekstas");
    m.emit("run:note", { message: "Pastaba.", runId: RUN_ID });
    m.done();
    await m.flush();
    const buttons = [...m.app.querySelectorAll<HTMLButtonElement>(".src button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["š0", "š1", "š2", "š3", "š4", "š5"]);
    expect(m.app.querySelector(".src")?.firstChild?.textContent).toBe("Šaltiniai: ");
    expect(m.app.querySelector(".note")?.textContent).toBe("Pastaba.");
    buttons[2].click();
    expect(m.calls("open_url")).toEqual([{ url: "https://s2.lt/" }]);
  });
});

describe("failures", () => {
  // kind → [Settings button, Again button]
  it.each([
    ["no_key", true, false],
    ["bad_key", true, true],
    ["credits", true, true],
    ["quota_daily", true, true],
    ["thinking", true, true],
    ["model_gone", true, true],
    ["rate_limited", false, true],
    ["network", false, true],
    ["timeout", false, true],
    ["overloaded", false, true],
    ["blocked", false, true],
    ["empty", false, true],
    ["other", false, true],
    ["nothing_selected", false, false],
    ["a_future_kind", false, true],
  ])("kind %s: Settings %s, Again %s", async (kind, settings, again) => {
    const m = await track(mount());
    m.emit("run:start", runInfo("santrauka"));
    m.text("dalinis atsakymas");
    m.emit("run:error", { kind, title: "Antraštė", message: "Žinutė.", runId: RUN_ID });
    await m.flush();
    const expected = [...(settings ? ["Nustatymai"] : []), ...(again ? ["Iš naujo"] : []), "Gerai"];
    expect(m.footTexts()).toEqual(expected);
    expect(m.app.querySelector(".ttl")?.textContent).toBe("Antraštė");
    expect(m.content()?.textContent).toBe("Žinutė.");
    expect(m.app.querySelector(".accent")?.className).toBe("accent danger");
    expect(m.app.querySelector(".when")).toBeNull();
    expect(document.activeElement?.textContent).toBe("Gerai");
  });

  it("Settings opens the settings, Again re-runs unchanged, OK closes without cancelling", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("santrauka", { options: { tone: null, style: null, direction: null, context: "k" } }));
    m.emit("run:error", { kind: "bad_key", title: "T", message: "M", runId: RUN_ID });
    await m.flush();
    const [settings, again, ok] = m.app.querySelectorAll<HTMLButtonElement>(".foot button");
    settings.click();
    again.click();
    ok.click();
    const mountCalls = ["result_ready", "platform"];
    expect(m.fake.calls.map(([c]) => c).filter((c) => !mountCalls.includes(c))).toEqual([
      "open_settings",
      "rerun",
      "close_window",
    ]);
    expect(m.calls("rerun")[0]).toEqual({
      runId: RUN_ID,
      mode: null,
      options: { tone: null, style: null, direction: null, context: "k" },
    });
  });

  it.each([
    ["the exact marker while streaming", "  ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST\n", false, true],
    ["the marker inside a streaming text", "Tekstas ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST", false, false],
    ["the marker inside a finished text", "Tekstas ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST", true, true],
  ])("%s: incompatible %s", async (_, text, done, incompatible) => {
    const m = await track(mount());
    m.emit("run:start", runInfo("scam"));
    m.text(text);
    if (done) m.done();
    await m.flush();
    expect(m.app.querySelector(".ttl")?.textContent === "Netinkamas tekstas").toBe(incompatible);
    if (incompatible) {
      expect(m.footTexts()).toEqual(["Gerai"]);
      expect(m.content()?.textContent).toBe("Šiam režimui pažymėtas tekstas netinka.");
    }
  });
});

describe("presentations", () => {
  const MELAS = "[MELAS] Žemė plokščia – tai paneigta prieš šimtmečius";

  it("a fact-check line makes one hot MELAS card and copies as label, claim and reason", async () => {
    const m = await track(finished("faktu_patikra", `${MELAS}\nLaisvas tekstas\n[TIESA]be skyriklio`));
    const counters = [...m.app.querySelectorAll(".vd")].map((v) => [v.className, v.textContent]);
    expect(counters).toEqual([
      ["vd", "0Tiesa"],
      ["vd", "0Abejotina"],
      ["vd hot", "1Melas"],
    ]);
    expect(m.content()?.firstChild?.textContent).toBe("Patikrinta teiginių: 1.");
    const card = m.app.querySelector(".claim")!;
    expect(card.querySelector(".l")?.className).toBe("l MELAS");
    expect(card.querySelector("b")?.textContent).toBe("Žemė plokščia");
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")).toEqual([{ text: "Melas: Žemė plokščia – tai paneigta prieš šimtmečius" }]);
  });

  it("holds back the last fact-check line until the next line starts", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("faktu_patikra"));
    m.text(MELAS);
    await m.flush();
    expect(m.app.querySelectorAll(".claim")).toHaveLength(0);
    m.text("\n[TIESA] Va");
    await m.flush();
    expect(m.app.querySelectorAll(".claim")).toHaveLength(1);
    expect(m.content()?.textContent).not.toContain("Patikrinta");
  });

  it("a finished fact check without any claim line shows the text in one card", async () => {
    const m = await track(finished("faktu_patikra", "  Nieko patikrinti nepavyko.  "));
    expect([...m.app.querySelectorAll(".claim")].map((c) => c.textContent)).toEqual(["Nieko patikrinti nepavyko."]);
  });

  const scam = (body: unknown) => "```JSON\n" + JSON.stringify(body) + "\n```";
  it.each([
    ["55.4 rounds to 55 (mid)", { risk: 55.4 }, "55%", "mid", "Įtartina · 55 %", "Įtartina (55 %)"],
    ["150 is shown as 100 but copied as 150", { risk: 150 }, "100%", "", "Labai įtartina · 100 %", "Labai įtartina (150 %)"],
    ["2 keeps a 4 % bar", { risk: 2 }, "4%", "low", "Saugu · 2 %", "Saugu (2 %)"],
    ["a missing risk counts as 0", {}, "4%", "low", "Saugu · 0 %", "Saugu (0 %)"],
    ["a negative risk is limited to 0", { risk: -20 }, "4%", "low", "Saugu · 0 %", "Saugu (-20 %)"],
    ["a text risk is read as a number", { risk: "70" }, "70%", "", "Labai įtartina · 70 %", "Labai įtartina (70 %)"],
    ["garbage risk counts as 0", { risk: { a: 1 } }, "4%", "low", "Saugu · 0 %", "Saugu (0 %)"],
    ["an overflowing risk is limited to 100", '{"risk": 1e999}', "100%", "", "Labai įtartina · 100 %", "Labai įtartina (Infinity %)"],
  ])("scam risk %s", async (_, body, width, cls, scale, firstLine) => {
    const m = await track(finished("scam", typeof body === "string" ? "```json\n" + body + "\n```" : scam(body)));
    const bar = m.app.querySelector<HTMLElement>(".meter i")!;
    expect(bar.style.width).toBe(width);
    expect(bar.className).toBe(cls);
    expect(m.app.querySelector(".scale b")?.textContent).toBe(scale);
    expect(m.app.querySelector(".scale span")?.textContent).toBe("Saugu");
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(String(m.calls("copy_result")[0].text).split("\n")[0]).toBe(firstLine);
  });

  it("scam flags and advice are listed and copied line by line", async () => {
    const m = await track(finished("scam", scam({ risk: 80, flags: ["Skuba", "Svetima nuoroda"], advice: "Ištrink." })));
    expect([...m.app.querySelectorAll(".content li")].map((li) => li.textContent)).toEqual(["Skuba", "Svetima nuoroda"]);
    expect(m.content()?.lastElementChild?.textContent).toBe("Patarimas: Ištrink.");
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")[0].text).toBe("Labai įtartina (80 %)\n- Skuba\n- Svetima nuoroda\nPatarimas: Ištrink.");
    const clean = await track(finished("scam", scam({ risk: 10, flags: [] })));
    expect(clean.content()?.textContent).toContain("Įtartinų požymių nerasta.");
  });

  it.each([
    ["an empty advice is still shown and copied", { advice: "" }, true],
    ["a null advice is left out", { advice: null }, false],
    ["a missing advice is left out", {}, false],
  ])("scam: %s", async (_, extra, shown) => {
    const m = await track(finished("scam", scam({ risk: 10, flags: [], ...extra })));
    const paragraphs = [...m.app.querySelectorAll(".content p")].map((p) => p.textContent);
    expect(paragraphs).toEqual(shown ? ["Įtartinų požymių nerasta.", "Patarimas: "] : ["Įtartinų požymių nerasta."]);
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")[0].text).toBe(shown ? "Saugu (10 %)\nPatarimas: " : "Saugu (10 %)");
  });

  it("JSON answers wait with two skeleton lines and keep the previous clean text", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("laisko_analize"));
    m.text('{"from": "On');
    await m.flush();
    const widths = [...m.app.querySelectorAll<HTMLElement>(".content .skel")].map((s) => s.style.width);
    expect(widths).toEqual(["90%", "70%"]);
  });

  it.each([
    ["plain prose", "Tai ne JSON."],
    ["a JSON array", "[1, 2]"],
    ["a bare JSON string", '"tekstas"'],
  ])("a JSON answer that is %s falls back to plain text and copies it", async (_, text) => {
    const m = await track(finished("scam", `  ${text}\n`));
    expect(m.content()?.className).toBe("content plain");
    expect(m.content()?.textContent).toBe(`  ${text}\n`);
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")[0].text).toBe(`  ${text}\n`);
  });

  // [case, answer, the deadline row shown, the text Reply sends as context]
  it.each([
    [
      "every field",
      { from: "Ona", wants: "Sąskaitų", deadline: "penktadienis", tone: "skubus", actions: ["Surinkti", "Išsiųsti"] },
      "Terminas: penktadienis",
      "Kas: Ona\nKo nori: Sąskaitų\nTerminas: penktadienis\nTonas: skubus\nKą turi padaryti:\n- Surinkti\n- Išsiųsti",
    ],
    ["no deadline", { from: "Ona" }, "Terminas: nenurodytas", "Kas: Ona\nTerminas: nenurodytas"],
    ["a null deadline", { deadline: null }, "Terminas: nenurodytas", "Terminas: nenurodytas"],
    ["empty fields", { from: "", deadline: "", tone: "", actions: [] }, "Terminas: nenurodytas", "Terminas: "],
  ])("e-mail analysis with %s", async (_, body, deadlineRow, context) => {
    const m = await track(finished("laisko_analize", JSON.stringify(body)));
    const rows = [...m.app.querySelectorAll(".kv")].map((r) => r.textContent);
    expect(rows).toContain(deadlineRow);
    m.app.querySelector<HTMLButtonElement>(".foot .lnk.on")!.click();
    expect(m.calls("rerun")).toEqual([
      { runId: RUN_ID, mode: "atsakymas", options: { tone: "mandagus", style: null, direction: null, context } },
    ]);
  });

  it("the e-mail deadline and tone are pills", async () => {
    const m = await track(finished("laisko_analize", JSON.stringify({ deadline: "rytoj", tone: "piktas" })));
    expect(m.app.querySelector(".pill.danger")?.textContent).toBe("rytoj");
    expect(m.app.querySelector(".pill.warn")?.textContent).toBe("piktas");
    expect(m.footTexts()).toEqual(["Atsakyti", "Iš naujo", "Kopijuoti"]);
  });

  it.each([
    ["one fixed word", "As rytoj busiu namie.", "Aš rytoj busiu namie.", "Priimta 1 iš 1", "pill ok"],
    ["nothing to fix", "Viskas gerai.", "Viskas gerai.\n", "Klaidų nerasta", "pill"],
  ])("proofreading with %s", async (_, original, answer, pill, cls) => {
    const m = await track(finished("istaisyti", answer, { original: `  ${original}` }));
    const count = m.app.querySelector(".content + .pills .pill")!;
    expect([count.textContent, count.className]).toEqual([pill, cls]);
    expect(m.content()?.className).toBe("content review");
    if (original !== answer.trim()) {
      expect(m.content()?.querySelector("del")?.textContent).toBe("As");
      expect(m.content()?.querySelector("ins")?.textContent).toBe("Aš");
    }
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    // The selection's own outer white space stays around the corrected text.
    expect(m.calls("copy_result")[0].text).toBe(`  ${answer.trim()}`);
  });

  it("proofreading shows plain text while streaming", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("istaisyti", { original: "As" }));
    m.text("Aš\nir");
    await m.flush();
    expect(m.content()?.className).toBe("content plain");
    expect(m.content()?.querySelector("del, ins")).toBeNull();
  });

  it.each([
    ["markdown", "santrauka", "content", "strong"],
    ["plain", "vienu_sakiniu", "content plain", null],
    ["json of an unknown mode", "naujas", "content plain", null],
  ])("%s answers copy the trimmed source", async (_, mode, cls, tag) => {
    const m = await track(finished(mode, "\n  **Labas** pasauli  \n"));
    expect(m.content()?.className).toBe(cls);
    if (tag) expect(m.content()?.querySelector(tag)?.textContent).toBe("Labas");
    else expect(m.content()?.textContent).toBe("**Labas** pasauli");
    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")).toEqual([{ text: "**Labas** pasauli" }]);
  });
});

describe("actions", () => {
  it.each([
    ["atsakymas", "tone", null, "Mandagus"],
    ["atsakymas", "tone", "trumpas", "Trumpas"],
    ["perrasyti", "style", null, "Aiškiau"],
    ["perrasyti", "style", "oficialiau", "Oficialiau"],
  ])("%s marks the current %s (%s → %s) and re-runs from a pill only when done", async (mode, key, value, marked) => {
    const options = { tone: null, style: null, direction: null, context: null, [key]: value };
    const m = await track(mount());
    m.emit("run:start", runInfo(mode, { options }));
    m.text("Juodraštis");
    await m.flush();
    const pills = () => [...m.app.querySelectorAll<HTMLButtonElement>(".ttl + .pills .pill")];
    expect(pills().filter((p) => p.classList.contains("on")).map((p) => p.textContent)).toEqual([marked]);
    pills()[3].click();
    expect(m.calls("rerun")).toEqual([]);
    m.done();
    await m.flush();
    pills()[3].click();
    const last = pills().find((p) => p.classList.contains("on"))!;
    last.click();
    const sent = m.calls("rerun").map((c) => (c.options as Record<string, unknown>)[key]);
    expect(sent).toEqual([mode === "atsakymas" ? "atsisakyti" : "trumpiau", value ?? (mode === "atsakymas" ? "mandagus" : "aiskiau")]);
  });

  it.each([
    ["en", "Vertimas  LT → EN", "lt"],
    ["lt", "Vertimas  → LT", "en"],
    [null, "Vertimas", "en"],
    ["auto", "Vertimas", "en"],
    ["toString", "Vertimas", "en"],
  ])("translation with direction %s: title %s, translate back to %s", async (direction, title, back) => {
    const options = { tone: null, style: null, direction, context: null };
    const m = await track(finished("vertimas", "Labas", { options }));
    expect(m.app.querySelector(".ttl")?.textContent).toBe(title);
    expect(m.footTexts()).toEqual(["Įklijuoti", "Iš naujo", "Versti atgal", "Kopijuoti"]);
    [...m.app.querySelectorAll<HTMLButtonElement>(".foot button")][2].click();
    expect(m.calls("rerun")).toEqual([{ runId: RUN_ID, mode: null, options: { ...options, direction: back } }]);
  });

  it("Copy gives feedback after the call settles; an empty answer copies nothing", async () => {
    const m = await track(finished("vienu_sakiniu", "Atsakymas"));
    const copy = m.app.querySelector<HTMLButtonElement>(".fab")!;
    copy.click();
    await m.flush();
    expect([copy.textContent, copy.className]).toEqual(["Nukopijuota", "fab ok"]);
    const empty = await track(finished("vienu_sakiniu", "   "));
    empty.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(empty.calls("copy_result")).toEqual([]);
  });

  it("Paste sends the clean text, never an empty one over the user's selection", async () => {
    const m = await track(finished("vienu_sakiniu", " Įklijuok mane \n"));
    m.app.querySelector<HTMLButtonElement>(".foot .lnk.on")!.click();
    expect(m.calls("paste_result")).toEqual([{ text: "Įklijuok mane" }]);
    const blank = await track(finished("vienu_sakiniu", "  "));
    blank.app.querySelector<HTMLButtonElement>(".foot .lnk.on")!.click();
    expect(blank.calls("paste_result")).toEqual([]);
  });

  it("Cancel acts on pointer-down: cancels the run and hides the window", async () => {
    const m = await track(mount({ start: runInfo("santrauka"), events: [] }));
    const cancel = m.app.querySelector<HTMLButtonElement>(".foot button")!;
    const down = new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0 });
    cancel.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    expect(m.fake.calls.map(([c, a]) => [c, a]).slice(2)).toEqual([
      ["cancel", { runId: RUN_ID }],
      ["close_window", {}],
    ]);
  });

  it("the header's close button cancels a running run but not a finished one", async () => {
    const m = await track(mount({ start: runInfo("santrauka"), events: [] }));
    m.app.querySelector(".x")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, cancelable: true }));
    expect(m.calls("cancel")).toHaveLength(1);
    m.done();
    await m.flush();
    m.app.querySelector(".x")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, cancelable: true }));
    expect(m.calls("cancel")).toHaveLength(1);
    expect(m.calls("close_window")).toHaveLength(2);
  });

  it("Escape closes; Enter copies only when done, without error and not on a button", async () => {
    const m = await track(mount({ start: runInfo("vienu_sakiniu"), events: [] }));
    m.text("Tekstas");
    await m.flush();
    expect(key("Enter").defaultPrevented).toBe(false);
    m.done();
    await m.flush();
    expect(key("Enter", { shiftKey: true }).defaultPrevented).toBe(false);
    m.app.querySelector<HTMLButtonElement>(".foot .lnk:not(.on)")!.focus();
    expect(key("Enter").defaultPrevented).toBe(false);
    (document.activeElement as HTMLElement).blur();
    expect(key("Enter").defaultPrevented).toBe(true);
    expect(m.calls("copy_result")).toEqual([{ text: "Tekstas" }]);
    expect(m.app.querySelector(".fab")?.textContent).toBe("Kopijuoti");
    const esc = key("Escape");
    expect(esc.defaultPrevented).toBe(true);
    expect(m.calls("close_window")).toHaveLength(1);
    expect(m.calls("cancel")).toHaveLength(0);
  });

  it("Enter on a failure screen does not copy", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("vienu_sakiniu"));
    m.text("Dalis");
    m.emit("run:error", { kind: "network", title: "T", message: "M", runId: RUN_ID });
    await m.flush();
    (document.activeElement as HTMLElement).blur();
    key("Enter");
    expect(m.calls("copy_result")).toEqual([]);
  });

  it.each([
    ["https://example.lt/a", true],
    ["http://example.lt/a", false],
    ["mailto:a@b.lt", false],
    ["#vidus", false],
  ])("a Markdown link to %s never navigates; opens through open_url: %s", async (href, opens) => {
    const m = await track(finished("santrauka", `[**nuoroda**](${href})`));
    const inner = m.app.querySelector(".content a strong")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    inner.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(m.calls("open_url")).toEqual(opens ? [{ url: href }] : []);
  });
});

describe("a run on a picture", () => {
  const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

  it("shows what was sent small above the answer, whole on a press, and copy and paste act on the answer", async () => {
    const m = await track(finished("santrauka", "Tai sąskaita.", { picture: PNG }));
    const button = m.app.querySelector<HTMLButtonElement>(".main > .pic")!;
    expect(button).not.toBeNull();
    const img = button.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(PNG);
    expect(img.alt).toBe("Paveikslėlis, nusiųstas modeliui");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    // Above the answer, reachable by the keyboard as a button.
    expect(button.compareDocumentPosition(m.content()!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    button.click();
    await m.flush();
    const whole = m.app.querySelector<HTMLButtonElement>(".pic")!;
    expect([whole.className, whole.getAttribute("aria-expanded")]).toEqual(["pic whole", "true"]);
    expect(document.activeElement).toBe(whole);
    whole.click();
    await m.flush();
    expect(m.app.querySelector(".pic")!.className).toBe("pic");

    m.app.querySelector<HTMLButtonElement>(".fab")!.click();
    expect(m.calls("copy_result")).toEqual([{ text: "Tai sąskaita." }]);
  });

  it("a proofreading or a rewriting of a picture offers no changes: there is no text to set them against", async () => {
    const proofread = await track(finished("istaisyti", "Ištaisytas tekstas.", { picture: PNG }));
    expect(proofread.app.querySelector(".pic")).not.toBeNull();
    expect(proofread.content()?.textContent).toBe("Ištaisytas tekstas.");
    const changes = (m: Mounted) =>
      [...m.app.querySelectorAll("button")].some((b) => b.textContent === strings.showChanges);
    const rewrite = await track(finished("perrasyti", "Perrašyta.", { picture: PNG }));
    expect(changes(rewrite)).toBe(false);
    expect(changes(await track(finished("perrasyti", "Perrašyta.")))).toBe(true);
  });

  it.each([
    ["another kind of image", "data:image/svg+xml;base64,PHN2Zz4="],
    ["an address elsewhere", "https://example.com/a.png"],
    ["markup in the data", 'data:image/png;base64,AAAA" onerror="x'],
  ])("takes no picture but its own encodings: %s", async (_, picture) => {
    const m = await track(finished("santrauka", "Atsakymas", { picture }));
    expect(m.app.querySelector(".pic")).toBeNull();
    expect(m.app.querySelector("img")).toBeNull();
  });
});
