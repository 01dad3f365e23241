import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings, installFakeBridge, type FakeBridge } from "./fake-bridge";
import { finished } from "./result-harness";
import { mountMenu } from "../src/menu";
import { mountSettings } from "../src/settings";
import { applyRecorded } from "../src/hotkeys";
import { formProblem, letterIndex, newOwnId, ownTarget } from "../src/own-modes";
import type { OwnMode, Settings } from "../src/api";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => {
  const found = $$(sel).find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${sel} with ${text}`);
  return found;
};

function own(id: string, extra: Partial<OwnMode> = {}): OwnMode {
  return {
    id,
    name: id.toUpperCase(),
    description: "",
    instruction: "Do " + id,
    place: "window",
    hotkey: null,
    enabled: true,
    ...extra,
  };
}

function withOwn(modes: OwnMode[]): Settings {
  return { ...(defaultSettings() as Settings), own_modes: modes };
}

function key(key: string, code: string, mods = "") {
  const e = new KeyboardEvent("keydown", {
    key,
    code,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
    bubbles: true,
    cancelable: true,
  });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return e;
}

let bridge: FakeBridge;
let unmount: () => void = () => {};
afterEach(() => unmount());

describe("own modes, pure parts", () => {
  it("makes an id once from the name, never a built-in's or a taken one", () => {
    expect(newOwnId("Į anglų kalbą", [])).toBe("i_anglu_kalba");
    expect(newOwnId("Santrauka", [])).toBe("santrauka_2");
    expect(newOwnId("Bilietas!", ["bilietas", "bilietas_2"])).toBe("bilietas_3");
    expect(newOwnId("Ёж", [])).toBe("savas");
    expect(newOwnId("a".repeat(50), []).length).toBeLessThanOrEqual(32);
  });

  it("says what is wrong with a form", () => {
    const ok = { name: "Į užduotį", description: "", instruction: "Make a ticket." };
    expect(formProblem(ok)).toBeNull();
    expect(formProblem({ ...ok, name: "ž".repeat(40) })).toBeNull(); // characters, not bytes
    expect(formProblem({ ...ok, name: "ž".repeat(41) })).toContain("40");
    expect(formProblem({ ...ok, name: " " })).toBe("Įrašyk režimo pavadinimą.");
    expect(formProblem({ ...ok, description: "a\nb" })).toContain("vienoje eilutėje");
    expect(formProblem({ ...ok, instruction: "" })).toBe("Parašyk, ką daryti su pažymėtu tekstu.");
    expect(formProblem({ ...ok, instruction: "x".repeat(4001) })).toContain("4000");
  });

  it("letters pick by the physical key, never with Ctrl, Alt or Win", () => {
    const press = (code: string, ctrlKey = false) => ({ code, ctrlKey, altKey: false, metaKey: false });
    expect(letterIndex(press("KeyA"))).toBe(0);
    expect(letterIndex(press("KeyC"))).toBe(2);
    expect(letterIndex(press("KeyA", true))).toBeNull();
    expect(letterIndex(press("Digit1"))).toBeNull();
  });

  it("a hotkey held anywhere is refused to built-in and own modes alike", () => {
    const s = withOwn([own("menu", { hotkey: "Ctrl+Alt+M" }), own("b")]);
    expect(applyRecorded(s, ownTarget("b"), "Ctrl+Shift+1")).toBe("santrauka");
    expect(s.modes.santrauka.hotkey).toBe("Ctrl+Shift+1");
    expect(s.own_modes![1].hotkey).toBeNull();
    expect(applyRecorded(s, "vertimas", "Ctrl+Alt+M")).toBe(ownTarget("menu"));
    expect(s.own_modes![0].hotkey).toBe("Ctrl+Alt+M");
    // An own mode called "menu" is not the menu hotkey.
    expect(applyRecorded(s, ownTarget("menu"), "Ctrl+Alt+Q")).toBeNull();
    expect(s.menu_hotkey).toBe("Ctrl+Space");
    expect(s.own_modes![0].hotkey).toBe("Ctrl+Alt+Q");
  });

  it("a new id is never one a deleted mode had", () => {
    expect(newOwnId("Anglų", [])).toBe("anglu");
    expect(newOwnId("Anglų", ["anglu"])).toBe("anglu_2");
    expect(newOwnId("Anglų", ["anglu_2", "anglu"])).toBe("anglu_3");
  });
});

describe("own modes in the menu", () => {
  async function mount(settings: Settings) {
    document.body.innerHTML = '<div id="app"></div>';
    bridge = installFakeBridge({ get_settings: () => settings });
    unmount = mountMenu(document.getElementById("app")!);
    await flush();
  }
  const items = () => $$<HTMLButtonElement>(".menu-item");
  const picks = () => bridge.callsOf("menu_pick").map((a) => a.mode);

  it("follow the built-in ten with letters; a letter picks, a digit never reaches them", async () => {
    const s = withOwn([own("ticket", { description: "Jira" }), own("off", { enabled: false }), own("formal")]);
    for (const entry of Object.values(s.modes)) entry.enabled = false;
    s.modes.santrauka.enabled = true;
    await mount(s);
    expect(items().map((b) => b.querySelector(".n")?.textContent)).toEqual(["1", "a", "b"]);
    expect(items()[1].textContent).toBe("aTICKETJira");
    key("2", "Digit2");
    key("c", "KeyC");
    expect(picks()).toEqual([]);
    key("b", "KeyB");
    key("1", "Digit1");
    expect(picks()).toEqual(["formal", "santrauka"]);
    items()[1].click();
    expect(picks()).toEqual(["formal", "santrauka", "ticket"]);
  });
});

describe("own modes on the settings' modes tab", () => {
  async function mount(settings: Settings = defaultSettings() as Settings) {
    document.body.innerHTML = '<div id="app"></div>';
    bridge = installFakeBridge({ get_settings: () => settings });
    unmount = await mountSettings(document.getElementById("app")!);
    await flush();
  }
  async function save(): Promise<Settings> {
    byText(".fab", "Išsaugoti").click();
    await flush();
    const sent = bridge.callsOf("save_settings");
    return sent[sent.length - 1].settings as Settings;
  }
  const type = (sel: string, text: string) => {
    const input = $<HTMLInputElement | HTMLTextAreaElement>(sel);
    input.value = text;
    input.dispatchEvent(new Event("input"));
  };
  const ownRow = (name: string) => $$(".row.own").find((r) => r.querySelector(".nm")?.firstChild?.textContent === name)!;

  it("adds a mode through the form, after the built-in ones, and saves it whole", async () => {
    await mount();
    byText("button", "+ Pridėti savo režimą").click();
    expect($(".own-form .nm").textContent).toBe("Naujas režimas");
    // "Pvz.," as the other hints write it.
    expect([".own-name", ".own-instruction"].map((s) => $<HTMLInputElement>(s)!.placeholder)).toEqual([
      "Pvz., į anglų kalbą",
      "Pvz., išversk tekstą į anglų kalbą ir išlaikyk mano toną.",
    ]);
    type(".own-name", " Į anglų kalbą ");
    type(".own-description", "Mano tonu");
    type(".own-instruction", "Translate into English, keep my tone.");
    byText(".own-form .seg button", "Vietoje").click();
    $$(".own-form .hk")[0].click();
    key("e", "KeyE", "ca");
    byText(".own-form button", "Pridėti").click();

    const rows = $$(".row");
    // The ten modes, "Savas prašymas" and "Ekrano sritis", then the new one.
    expect(rows).toHaveLength(13);
    expect(rows[12].classList.contains("own")).toBe(true);
    expect(ownRow("Į anglų kalbą").querySelector(".hk")?.textContent).toBe("Ctrl+Alt+E");
    expect($$(".own-form")).toHaveLength(0);
    const sent = await save();
    expect(sent.own_modes).toEqual([
      {
        id: "i_anglu_kalba",
        name: "Į anglų kalbą",
        description: "Mano tonu",
        instruction: "Translate into English, keep my tone.",
        place: "inline",
        hotkey: "Ctrl+Alt+E",
        enabled: true,
      },
    ]);
  });

  it("refuses an unfinished form in words and keeps what was typed", async () => {
    await mount();
    byText("button", "+ Pridėti savo režimą").click();
    type(".own-name", "Bilietas");
    byText(".own-form button", "Pridėti").click();
    expect($(".own-form .msg.bad").textContent).toBe("Parašyk, ką daryti su pažymėtu tekstu.");
    expect($<HTMLInputElement>(".own-name").value).toBe("Bilietas");
    byText(".own-form button", "Atšaukti").click();
    expect($$(".row.own")).toHaveLength(0);
    expect((await save()).own_modes ?? []).toEqual([]);
  });

  it("a form's hotkey that a built-in mode holds is refused, naming the mode", async () => {
    await mount();
    byText("button", "+ Pridėti savo režimą").click();
    type(".own-name", "A");
    type(".own-instruction", "x");
    $$(".own-form .hk")[0].click();
    key("1", "Digit1", "cs");
    expect($(".msg.bad").textContent).toBe("Klavišą Ctrl+Shift+1 jau naudoja „Santrauka“. Pirma pašalink jį ten.");
    expect($(".own-form .hk").textContent).toBe("+ klavišas");
    $$(".own-form .hk")[0].click();
    key("a", "KeyA", "ca");
    byText(".own-form button", "Pridėti").click();
    expect($$(".row")[0].querySelector(".hk")?.textContent).toBe("Ctrl+Shift+1");
    expect(ownRow("A").querySelector(".hk")?.textContent).toBe("Ctrl+Alt+A");
  });

  it("a mode deleted and made again by the same name gets a new id, and the old one stays retired", async () => {
    await mount(withOwn([own("anglu", { name: "Anglų" })]));
    byText(".row.own button", "Ištrinti").click();
    byText(".row.own .own-actions button", "Ištrinti").click();
    byText("button", "+ Pridėti savo režimą").click();
    type(".own-name", "Anglų");
    type(".own-instruction", "Kita instrukcija");
    byText(".own-form button", "Pridėti").click();
    const sent = await save();
    expect(sent.own_modes!.map((m) => m.id)).toEqual(["anglu_2"]);
    expect(sent.retired_own_ids).toEqual(["anglu"]);
  });

  it("edits keep the id, a switch turns a mode off, and deleting asks first", async () => {
    await mount(withOwn([own("ticket", { name: "Bilietas" }), own("formal", { name: "Oficialiai" })]));
    byText(".row.own button", "Keisti").click();
    expect($(".own-form .nm").textContent).toBe("Keisti režimą");
    expect($<HTMLInputElement>(".own-name").value).toBe("Bilietas");
    type(".own-name", "Užduotis");
    byText(".own-form button", "Pakeisti").click();
    ownRow("Oficialiai").querySelector<HTMLButtonElement>(".tog")!.click();
    expect(ownRow("Oficialiai").classList.contains("off")).toBe(true);

    byText(`.row.own button`, "Ištrinti").click();
    expect($(".row.own .ask").textContent).toBe("Ištrinti „Užduotis“?");
    byText(".row.own .own-actions button", "Atšaukti").click();
    expect($$(".row.own")).toHaveLength(2);
    let sent = await save();
    expect(sent.own_modes!.map((m) => [m.id, m.name, m.enabled])).toEqual([
      ["ticket", "Užduotis", true],
      ["formal", "Oficialiai", false],
    ]);

    const actions = () => [...ownRow("Oficialiai").querySelectorAll<HTMLButtonElement>(".own-actions button")];
    actions()[1].click();
    expect(actions().map((b) => b.textContent)).toEqual(["Ištrinti", "Atšaukti"]);
    actions()[0].click();
    sent = await save();
    expect(sent.own_modes!.map((m) => m.id)).toEqual(["ticket"]);
  });

  it("offers no more than twenty", async () => {
    await mount(withOwn(Array.from({ length: 20 }, (_, i) => own("m" + i))));
    expect($$("button").some((b) => b.textContent === "+ Pridėti savo režimą")).toBe(false);
    expect($(".pane .note").textContent).toBe("Daugiau nei 20 savų režimų sukurti negalima.");
  });
});

describe("an own mode's answer in the result window", () => {
  it("is Markdown under the mode's name, with no tone or style to pick", async () => {
    const m = await finished("bilietas", "**Bilietas:** spausdintuvas", { name: "Į užduotį", output: "markdown" });
    expect(m.content()?.querySelector("strong")?.textContent).toBe("Bilietas:");
    expect(m.app.textContent).toContain("Į užduotį");
    expect(m.app.querySelector(".pill")).toBeNull();
    m.unmount();
  });
});

describe("an instruction saved as a mode", () => {
  async function mountWithDraft(settings: Settings, draft: unknown) {
    document.body.innerHTML = '<div id="app"></div>';
    let pending = draft;
    bridge = installFakeBridge({
      get_settings: () => settings,
      take_own_mode_draft: () => {
        const d = pending;
        pending = null;
        return d;
      },
    });
    unmount = await mountSettings(document.getElementById("app")!);
    await flush();
  }

  it("opens the modes tab's form with the instruction filled in, once", async () => {
    await mountWithDraft(withOwn([]), "Išvardyk vardus");
    expect($<HTMLTextAreaElement>(".own-instruction").value).toBe("Išvardyk vardus");
    expect(bridge.callsOf("take_own_mode_draft")).toHaveLength(1);
  });

  it("a draft that arrives while the view is open is taken on its event", async () => {
    await mountWithDraft(withOwn([]), null);
    expect(document.querySelector(".own-instruction")).toBeNull();
    bridge.setHandler("take_own_mode_draft", () => "Sutrumpink");
    bridge.emit("settings:own_mode_draft", null);
    await flush();
    expect($<HTMLTextAreaElement>(".own-instruction").value).toBe("Sutrumpink");
  });

  it("with no room for another mode, the tab says so instead", async () => {
    const full = withOwn(Array.from({ length: 20 }, (_, i) => own(`m${i}`)));
    await mountWithDraft(full, "Išvardyk vardus");
    expect(document.querySelector(".own-instruction")).toBeNull();
    expect(document.body.textContent).toContain("Daugiau nei 20");
  });
});
