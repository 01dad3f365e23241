// What assistive technology meets in each view: roles, names and states, and
// the result window's announcements (an answer heard once, when whole).

import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings, installFakeBridge, type CommandHandler } from "./fake-bridge";
import { finished, mount, RUN_ID, runInfo, type Mounted } from "./result-harness";
import { mountMenu } from "../src/menu";
import { mountSettings } from "../src/settings";
import { mountHistory } from "../src/history";
import { mountOnboarding } from "../src/onboarding";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];

/** The accessible name as the page declares it: aria-labelledby, aria-label, then the text. */
function nameOf(node: Element): string {
  const ids = node.getAttribute("aria-labelledby");
  if (ids) {
    return ids
      .split(" ")
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join(" ");
  }
  return node.getAttribute("aria-label") ?? node.textContent ?? "";
}

let cleanup: () => void = () => {};
afterEach(() => {
  cleanup();
  cleanup = () => {};
});

describe("the result window's announcements", () => {
  const live = () => $('[role="status"][aria-live="polite"]:not(#app *)')!;
  const alert = () => $('[role="alert"]:not(#app *)')!;
  const said = () => [live().getAttribute("aria-busy"), live().textContent, alert().textContent];

  async function started(mode = "santrauka"): Promise<Mounted> {
    const m = await mount();
    cleanup = m.unmount;
    m.emit("run:start", runInfo(mode));
    await m.flush();
    return m;
  }

  // [state, how it is reached, busy, what the status region holds, what the alert holds]
  it.each<[string, (m: Mounted) => void, string, string, string]>([
    ["waiting for the first words", () => {}, "true", "", ""],
    ["streaming: no token is read", (m) => m.text("Pirmi žodžiai"), "true", "", ""],
    [
      "done: the whole answer, once, as shown: no Markdown read out",
      (m) => {
        m.text("**Pirmi** ");
        m.text("žodžiai.\n\n- vienas\n- du");
        m.done();
      },
      "false",
      "Pirmi žodžiai.\nvienas\ndu",
      "",
    ],
    [
      "cut off: the answer and its note",
      (m) => {
        m.text("Pusė");
        m.emit("run:note", { message: "Atsakymas nutrūko.", runId: RUN_ID });
        m.done();
      },
      "false",
      "Pusė\nAtsakymas nutrūko.",
      "",
    ],
    [
      "an error: said as an alert",
      (m) => m.emit("run:error", { kind: "quota_daily", title: "Limitas", message: "Rytoj vėl.", runId: RUN_ID }),
      "false",
      "",
      "Limitas. Rytoj vėl.",
    ],
  ])("%s", async (_state, act, busy, status, alerted) => {
    const m = await started();
    act(m);
    await m.flush();
    expect(said()).toEqual([busy, status, alerted]);
    // The visible answer is marked busy the same way, and named.
    const content = m.content()!;
    if (!alerted) expect([content.getAttribute("aria-busy"), content.getAttribute("role")]).toEqual([busy, "region"]);
  });

  it("is not read again when the view draws the same answer again, only what is new", async () => {
    const m = await started();
    m.text("Atsakymas.");
    m.done();
    await m.flush();
    const texts: string[] = [];
    new MutationObserver(() => texts.push(live().textContent ?? "")).observe(live(), {
      childList: true,
      characterData: true,
      subtree: true,
    });
    m.emit("run:note", { message: "Pastaba po atsakymo.", runId: RUN_ID });
    m.emit("run:sources", { runId: RUN_ID, sources: [{ title: "Šaltinis", uri: "https://example.com" }] });
    await m.flush();
    expect(texts).toEqual(["Pastaba po atsakymo."]);
    // The page's own text, as a reader of the body meets it, holds the answer once.
    expect(document.body.textContent?.split("Atsakymas.").length).toBe(2);
    expect(live().parentElement).toBe(document.documentElement);
  });

  it("a follow-up's answer is announced when whole, its error as an alert", async () => {
    const m = await started();
    m.text("Pirmas.");
    m.done();
    await m.flush();
    m.emit("run:follow", { question: "Kodėl?", runId: 43, thread: RUN_ID });
    m.emit("run:text", { chunk: "Nes ", runId: 43 });
    await m.flush();
    expect(said()).toEqual(["true", "Pirmas.", ""]);
    m.emit("run:text", { chunk: "**taip**.", runId: 43 });
    m.emit("run:done", { ms: 900, runId: 43 });
    await m.flush();
    expect(said()).toEqual(["false", "Nes taip.", ""]);
    expect($(".thread")?.getAttribute("role")).toBe("region");
    m.emit("run:follow", { question: "O dar?", runId: 44, thread: RUN_ID });
    m.emit("run:error", { kind: "network", title: "Nėra ryšio", message: "Bandyk vėl.", runId: 44 });
    await m.flush();
    expect(alert().textContent).toBe("Nėra ryšio. Bandyk vėl.");
  });

  it("a new run starts silent; the window's name says which mode answered", async () => {
    const m = await finished("vertimas", "Hello.");
    cleanup = m.unmount;
    expect([document.title, live().textContent]).toEqual(["Vertimas – Pelkora", "Hello."]);
    m.emit("run:start", runInfo("santrauka", { runId: RUN_ID + 1 }));
    await m.flush();
    expect([document.title, live().textContent, live().getAttribute("aria-busy")]).toEqual([
      "Santrauka – Pelkora",
      "",
      "true",
    ]);
  });

  it("the controls carry names and states", async () => {
    const m = await finished("atsakymas", "Ačiū, gavau.");
    cleanup = m.unmount;
    expect($(".ttl")?.getAttribute("role")).toBe("heading");
    expect($$(".pills .pill").map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["Mandagus", "true"],
      ["Trumpas", "false"],
      ["Draugiškas", "false"],
      ["Atsisakyti", "false"],
    ]);
    expect(nameOf($(".head .x")!)).toBe("Uždaryti");
    expect(nameOf($(".follow-field")!)).toBe("Klausk toliau…");
  });

  it("the scam meter and the fact check's verdicts are words as well as colour", async () => {
    let m = await finished("scam", JSON.stringify({ risk: 82, flags: ["Skuba"], advice: "Nespausk." }));
    const meter = $(".meter")!;
    expect([meter.getAttribute("role"), nameOf(meter), meter.getAttribute("aria-valuenow")]).toEqual([
      "meter",
      "Apgaulės rizika",
      "82",
    ]);
    expect(meter.getAttribute("aria-valuetext")).toBe($(".scale b")?.textContent);
    m.unmount();
    m = await finished("faktu_patikra", "[MELAS] Žemė plokščia – ne.\n[TIESA] Vanduo šlapias – taip.");
    cleanup = m.unmount;
    expect(nameOf($(".verdicts")!)).toBe("Teiginių įvertinimai");
    expect($$(".claim .l").map((l) => l.textContent)).toEqual(["Melas", "Tiesa"]);
  });

  it("a refused question is tied to the field", async () => {
    const m = await finished("santrauka", "Atsakymas.");
    cleanup = m.unmount;
    m.fake.setHandler("follow_up", () => {
      throw "Per ilgas klausimas.";
    });
    const field = $<HTMLInputElement>(".follow-field")!;
    field.value = "Kodėl?";
    field.focus();
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await m.flush();
    await m.flush();
    const problem = $(".follow-row .msg.bad")!;
    expect([problem.getAttribute("role"), problem.textContent]).toEqual(["alert", "Per ilgas klausimas."]);
    expect([field.getAttribute("aria-invalid"), field.getAttribute("aria-describedby")]).toEqual(["true", problem.id]);
  });

  it("the review names each change as added, struck or left", async () => {
    const m = await finished("istaisyti", "Aš rytoj būsiu.", { original: "As rytoj busiu." });
    cleanup = m.unmount;
    // Each word is named just before it; the word's own element holds the word alone.
    const read = (unit: Element) =>
      [...unit.childNodes].map((n) => (n instanceof Element && n.className === "sr-only" ? `(${n.textContent})` : n.textContent));
    expect($$(".chg").map(read)).toEqual([
      ["(išbraukta: )", "As", "(pridėta: )", "Aš"],
      ["(išbraukta: )", "busiu", "(pridėta: )", "būsiu"],
    ]);
    expect($$(".chg del, .chg ins").map((n) => n.textContent)).toEqual(["As", "Aš", "busiu", "būsiu"]);
    expect($(".chg")?.getAttribute("aria-current")).toBe("true");
    // Left: the selection's words stay plain, what was offered is named.
    $<HTMLElement>(".chg")!.click();
    expect(read($(".chg")!)).toEqual(["As", "(atmesta: )", "Aš"]);
    expect($('.pills [role="status"]')?.textContent).toBe("Priimta 1 iš 2");
  });
});

describe("the menu", () => {
  it("is a list box of options with their keys, under a heading; the field is named", async () => {
    const s: ReturnType<typeof defaultSettings> & { own_modes?: unknown[] } = defaultSettings();
    for (const [id, entry] of Object.entries(s.modes)) entry.enabled = ["santrauka", "vertimas"].includes(id);
    s.own_modes = [{ id: "mano", name: "Mano", description: "", instruction: "x", place: "window", hotkey: null, enabled: true }];
    document.body.innerHTML = '<div id="app"></div>';
    installFakeBridge({ get_settings: () => s });
    cleanup = mountMenu(document.getElementById("app")!);
    await flush();
    const box = $('[role="listbox"]')!;
    expect(nameOf(box)).toBe("Ką daryti su tekstu?");
    expect($("#" + box.getAttribute("aria-labelledby"))?.getAttribute("role")).toBe("heading");
    const options = [...box.querySelectorAll('[role="option"]')];
    expect(options.map((o) => [o.getAttribute("aria-keyshortcuts"), o.getAttribute("aria-selected")])).toEqual([
      ["1", "true"],
      ["2", "false"],
      ["a", "false"],
    ]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    expect($$('[role="option"]').map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false"]);
    expect(nameOf($(".ask-field")!)).toBe("Parašyk, ką daryti su tekstu…");
  });
});

describe("the settings", () => {
  async function open(handlers: Record<string, CommandHandler> = {}) {
    document.body.innerHTML = '<div id="app"></div>';
    installFakeBridge(handlers);
    cleanup = await mountSettings(document.getElementById("app")!);
    await flush();
  }

  it("tabs are a tab list controlling one panel; the arrows move between them", async () => {
    await open();
    expect($(".tabs")?.getAttribute("role")).toBe("tablist");
    const tabs = () => $$('[role="tab"]').map((t) => [t.textContent, t.getAttribute("aria-selected")]);
    expect(tabs()).toEqual([
      ["Režimai", "true"],
      ["Bendri", "false"],
      ["Raktas", "false"],
      ["Apie", "false"],
    ]);
    const panel = $('[role="tabpanel"]')!;
    expect(nameOf(panel)).toBe("Režimai");
    expect($('[role="tab"]')?.getAttribute("aria-controls")).toBe(panel.id);
    $('[role="tab"]')!.focus();
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(tabs()[1]).toEqual(["Bendri", "true"]);
    expect(document.activeElement?.textContent).toBe("Bendri");
  });

  it("switches, hotkeys and placements are named by their mode; the recorder says it listens", async () => {
    await open();
    const row = $$(".row").find((r) => r.querySelector(".nm")?.firstChild?.textContent === "Santrauka")!;
    const toggle = row.querySelector(".tog")!;
    expect([toggle.getAttribute("role"), nameOf(toggle), toggle.getAttribute("aria-checked")]).toEqual([
      "switch",
      "Santrauka",
      "true",
    ]);
    const hk = row.querySelector<HTMLElement>(".hk")!;
    expect([nameOf(hk), hk.getAttribute("aria-pressed")]).toEqual(["Santrauka: Ctrl+Shift+1", "false"]);
    expect(row.querySelector(".seg")?.closest('[role="group"]')?.getAttribute("aria-label")).toBe("Santrauka");
    hk.focus();
    hk.click();
    const recording = $$(".row .hk").find((b) => b.getAttribute("aria-pressed") === "true")!;
    expect(nameOf(recording)).toBe("Santrauka: Spausk…");
    // The redrawn page keeps the keyboard on the recorder.
    expect(document.activeElement).toBe(recording);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    const first = $$<HTMLElement>(".row .tog")[0];
    first.focus();
    first.click();
    expect($$(".row .tog")[0].getAttribute("aria-checked")).toBe("false");
    expect(document.activeElement).toBe($$(".row .tog")[0]);
  });

  it("the general tab's controls take their row's label and hint; choices say which is on", async () => {
    await open();
    $$<HTMLElement>('[role="tab"]')[1].click();
    const select = $("select")!;
    expect(nameOf(select)).toBe("Modelis");
    expect(document.getElementById(select.getAttribute("aria-describedby")!)?.tagName).toBe("SMALL");
    const look = $$(".line").find((l) => l.textContent?.startsWith("Išvaizda"))!;
    const group = look.querySelector(".seg")!;
    expect([group.getAttribute("role"), nameOf(group)]).toEqual(["group", "Išvaizda"]);
    expect([...group.querySelectorAll("button")].map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false"]);
    const menuKey = $(".line .hk")!;
    expect(nameOf(menuKey)).toBe("Bendras klavišas: Ctrl+Space");
  });

  it("a mode's choice of server is a named group whose buttons say which is chosen", async () => {
    await open();
    const picks = $(".mode-server-picks")!;
    expect([picks.getAttribute("role"), nameOf(picks)]).toEqual(["group", "Kas atsako šiam režimui"]);
    expect([...picks.querySelectorAll("button")].map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["Numatytasis serveris", "true"],
      ["Gemini", "false"],
      ["Kitas serveris", "false"],
    ]);
  });

  it("the key's check is said and tied to its field", async () => {
    await open({
      set_api_key: () => {
        throw "Raktas netinka.";
      },
    });
    $$<HTMLElement>('[role="tab"]')[2].click();
    await flush();
    const input = $<HTMLInputElement>('input[type="password"]')!;
    input.value = "blogas";
    $<HTMLElement>(".foot .fab")!.click();
    await flush();
    const msg = document.getElementById(input.getAttribute("aria-describedby")!)!;
    expect([msg.getAttribute("role"), msg.textContent, input.getAttribute("aria-invalid")]).toEqual([
      "status",
      "Raktas netinka.",
      "true",
    ]);
    expect(nameOf(input)).toBe("Įklijuok raktą čia");
  });
});

describe("the history and the onboarding", () => {
  it("the history is a list only while it holds answers", async () => {
    let rows: unknown[] = [];
    document.body.innerHTML = '<div id="app"></div>';
    installFakeBridge({ list_history: () => rows });
    cleanup = mountHistory(document.getElementById("app")!);
    await flush();
    expect($(".hist-list")?.getAttribute("role")).toBeNull();
    expect($(".hist-empty")?.getAttribute("role")).toBe("status");
    expect($(".chip")?.getAttribute("role")).toBe("heading");
    rows = [
      {
        id: 1,
        at_ms: Date.now(),
        mode: "santrauka",
        mode_name: "Santrauka",
        instruction: "",
        selection: "Tekstas",
        answer: "Atsakymas",
        ending: "done",
        pasted: false,
      },
    ];
    const search = $<HTMLInputElement>(".hist-search input")!;
    search.value = "T";
    search.dispatchEvent(new Event("input"));
    await flush();
    expect($(".hist-list")?.getAttribute("role")).toBe("list");
    expect($$('.hist-list > [role="listitem"]')).toHaveLength(1);
    expect($(".hist-undo")?.getAttribute("role")).toBe("status");
  });

  it("each onboarding step has a heading and says where it is; the key field is described", async () => {
    document.body.innerHTML = '<div id="app"></div>';
    installFakeBridge({});
    await mountOnboarding(document.getElementById("app")!);
    await flush();
    expect([$('[role="heading"]')?.textContent, nameOf($(".progress")!)]).toEqual(["Pelkora", "1 žingsnis iš 3"]);
    $<HTMLElement>(".foot .fab")!.click();
    const input = $<HTMLInputElement>('input[type="password"]')!;
    expect(nameOf(input)).toBe("Įklijuok raktą čia");
    expect(document.getElementById(input.getAttribute("aria-describedby")!)?.getAttribute("role")).toBe("status");
    expect(nameOf($(".progress")!)).toBe("2 žingsnis iš 3");
  });
});
