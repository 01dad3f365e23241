import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, installFakeBridge, type CommandHandler, type FakeBridge } from "./fake-bridge";
import { failureMessage, KEY_RERENDER_MS, mergeModels, mountSettings } from "../src/settings";
import type { Settings } from "../src/api";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let bridge: FakeBridge;
let unmount: () => void = () => {};

async function mount(handlers: Record<string, CommandHandler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  document.documentElement.className = "";
  bridge = installFakeBridge(handlers);
  unmount = await mountSettings(document.getElementById("app")!);
  await flush();
}

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => {
  const found = $$(sel).find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${sel} with ${text}`);
  return found;
};
const tab = (label: string) => byText(".tabs button", label).click();
const rowOf = (name: string) => $$(".row").find((r) => r.querySelector(".nm")?.firstChild?.textContent === name)!;

function key(key: string, code: string, mods = "") {
  const e = new KeyboardEvent("keydown", {
    key,
    code,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
    metaKey: mods.includes("w"),
    bubbles: true,
    cancelable: true,
  });
  document.body.dispatchEvent(e);
  return e;
}

async function save(): Promise<Settings> {
  byText(".fab", "Išsaugoti").click();
  await flush();
  const sent = bridge.callsOf("save_settings");
  return sent[sent.length - 1].settings as Settings;
}

describe("settings page", () => {
  it("shows the chip, the four tabs and the modes tab first", async () => {
    await mount();
    expect($(".head .chip")?.textContent).toBe("Nustatymai");
    expect($$(".tabs button").map((b) => b.textContent)).toEqual(["Režimai", "Bendri", "Raktas", "Apie"]);
    expect($(".tabs .on")?.textContent).toBe("Režimai");
    // The ten modes, then "Savas prašymas" and "Ekrano sritis" with their hotkeys only.
    expect($$(".row")).toHaveLength(12);
    expect($$(".row")[10].textContent).toContain("Savas prašymas");
    expect($$(".row")[10].querySelector(".tog")).toBeNull();
    expect($$(".row")[11].textContent).toContain("Ekrano sritis");
    expect($$(".row")[11].querySelector(".tog")).toBeNull();
    expect($(".foot .fab")?.textContent).toBe("Išsaugoti");
  });

  it("says why when the settings cannot be read", async () => {
    await mount({
      get_settings: () => {
        throw "Nėra ryšio";
      },
    });
    expect($(".msg.bad")?.textContent).toBe("Nėra ryšio");
  });

  it("switches a mode off and places a plain mode inline; other modes offer only the window", async () => {
    await mount();
    rowOf("Vienu sakiniu").querySelector<HTMLElement>(".tog")!.click();
    expect(rowOf("Vienu sakiniu").classList.contains("off")).toBe(true);
    byText(".row:nth-child(2) .seg button", "Vietoje").click();

    const scamSeg = rowOf("Ar tai SCAM'as?").querySelector(".seg")!;
    expect([...scamSeg.children].map((b) => [b.textContent, b.className])).toEqual([["Lange", "on"]]);
    const sent = await save();
    expect(sent.modes.vienu_sakiniu).toEqual({ enabled: false, hotkey: "Ctrl+Shift+2", place: "inline" });
    expect(sent.modes.scam.place).toBe("window");
  });

  it("proofreading and rewriting placed in place may be reviewed; the file keeps them in the window", async () => {
    const s = defaultSettings();
    s.modes.perrasyti = { enabled: true, hotkey: "Ctrl+Shift+9", place: "window", review: true };
    await mount({ get_settings: () => s });
    const seg = (name: string) => [...rowOf(name).querySelectorAll(".seg button")].map((b) => [b.textContent, b.className]);
    const reviewPill = (name: string) => rowOf(name).querySelector<HTMLElement>(".place .pill");
    expect(seg("Perrašyti")).toEqual([["Lange", ""], ["Vietoje", "on"]]);
    expect(reviewPill("Perrašyti")?.className).toBe("pill on");
    // Only in place, and only for these two modes.
    expect(reviewPill("Ištaisyti")).toBeNull();
    rowOf("Ištaisyti").querySelector<HTMLElement>(".seg button:nth-child(2)")!.click();
    expect(reviewPill("Ištaisyti")?.className).toBe("pill");
    rowOf("Vienu sakiniu").querySelector<HTMLElement>(".seg button:nth-child(2)")!.click();
    expect(reviewPill("Vienu sakiniu")).toBeNull();

    reviewPill("Ištaisyti")!.click();
    // Vietoje again on a reviewed mode keeps it; the pill turns the review off.
    rowOf("Perrašyti").querySelector<HTMLElement>(".seg button:nth-child(2)")!.click();
    expect(reviewPill("Perrašyti")?.className).toBe("pill on");
    reviewPill("Perrašyti")!.click();
    let sent = await save();
    expect(sent.modes.istaisyti).toEqual({ enabled: true, hotkey: "Ctrl+Shift+8", place: "window", review: true });
    expect(sent.modes.perrasyti).toEqual({ enabled: true, hotkey: "Ctrl+Shift+9", place: "inline" });

    rowOf("Ištaisyti").querySelector<HTMLElement>(".seg button:nth-child(1)")!.click();
    sent = await save();
    expect(sent.modes.istaisyti).toEqual({ enabled: true, hotkey: "Ctrl+Shift+8", place: "window" });
  });
});

describe("hotkey recording", () => {
  const hk = (name: string) => rowOf(name).querySelector<HTMLElement>(".hk")!;

  it("shows the button states", async () => {
    const s = defaultSettings();
    s.modes.scam.hotkey = null;
    await mount({ get_settings: () => s });
    expect([hk("Santrauka").className, hk("Santrauka").textContent]).toEqual(["hk set", "Ctrl+Shift+1"]);
    expect([hk("Ar tai SCAM'as?").className, hk("Ar tai SCAM'as?").textContent]).toEqual(["hk", "+ klavišas"]);
    expect(hk("Santrauka").title).toBe("Pašalinti klavišą: Delete");
    hk("Santrauka").click();
    expect([hk("Santrauka").className, hk("Santrauka").textContent]).toEqual(["hk rec", "Spausk…"]);
    hk("Santrauka").click();
    expect(hk("Santrauka").className).toBe("hk set");
  });

  it("refuses a recorded hotkey that another mode holds, naming it, and keeps both as they were", async () => {
    await mount();
    hk("Santrauka").click();
    key("!", "Digit0", "cs");
    expect(hk("Santrauka").textContent).toBe("Ctrl+Shift+1");
    expect(hk("Vertimas").textContent).toBe("Ctrl+Shift+0");
    expect($(".foot .msg")?.className).toBe("msg bad");
    expect($(".foot .msg")?.textContent).toBe("Klavišą Ctrl+Shift+0 jau naudoja „Vertimas“. Pirma pašalink jį ten.");
    // Once the holder lets it go, the key is free.
    hk("Vertimas").click();
    key("Delete", "Delete");
    hk("Santrauka").click();
    key("!", "Digit0", "cs");
    expect(hk("Santrauka").textContent).toBe("Ctrl+Shift+0");
    expect($(".foot .msg")?.textContent).toBe("");
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
  });

  it.each([
    ["Shift alone", "Spausk…", "Shift", "ShiftLeft", "s"],
    ["A alone", "Spausk…", "a", "KeyA", ""],
    ["F alone", "Spausk…", "f", "KeyF", ""],
    ["F13 alone", "F13", "F13", "F13", ""],
    ["Ctrl with F", "Ctrl+F", "f", "KeyF", "c"],
    ["Alt with Space", "Alt+Space", " ", "Space", "a"],
    ["Escape", "Ctrl+Shift+1", "Escape", "Escape", ""],
    ["Delete", "+ klavišas", "Delete", "Delete", ""],
    ["Backspace", "+ klavišas", "Backspace", "Backspace", ""],
  ])("%s while recording a mode leaves the button at %s", async (_what, shown, k, code, mods) => {
    await mount();
    hk("Santrauka").click();
    const e = key(k, code, mods);
    expect(e.defaultPrevented).toBe(true);
    expect(hk("Santrauka").textContent).toBe(shown);
  });

  it("Delete while recording the menu hotkey ends recording and keeps it", async () => {
    await mount();
    tab("Bendri");
    const menuHk = () => $$(".line .hk")[0];
    menuHk().click();
    key("Delete", "Delete");
    expect([menuHk().className, menuHk().textContent]).toEqual(["hk set", "Ctrl+Space"]);
    expect(menuHk().style.minWidth).toBe("130px");
  });

  it("refuses the menu's hotkey to a mode, and the mode's to the menu", async () => {
    await mount();
    hk("Santrauka").click();
    key(" ", "Space", "c");
    expect(hk("Santrauka").textContent).toBe("Ctrl+Shift+1");
    expect($(".foot .msg")?.textContent).toBe("Klavišą Ctrl+Space jau naudoja „Bendras klavišas“. Pirma pašalink jį ten.");
    tab("Bendri");
    const menuHk = () => $$(".line .hk")[0];
    menuHk().click();
    key("!", "Digit1", "cs");
    expect(menuHk().textContent).toBe("Ctrl+Space");
    expect($(".foot .msg")?.textContent).toBe("Klavišą Ctrl+Shift+1 jau naudoja „Santrauka“. Pirma pašalink jį ten.");
  });

  it("says a clash the file holds at once, and a clash the backend reports after saving, naming the holder", async () => {
    const file = defaultSettings() as Settings;
    file.modes.vertimas.hotkey = "Ctrl+Space";
    await mount({
      get_settings: () => file,
      save_settings: () => [
        ["Ctrl+Space", "already held by the menu", "menu"],
        ["Ctrl+Shift+2", "BadAccess"],
      ],
    });
    expect($(".foot .msg")?.className).toBe("msg bad");
    expect($(".foot .msg")?.textContent).toBe(
      "Klavišas Ctrl+Space priskirtas dviem: veikia tik „Bendras klavišas“. Pašalink jį iš kito režimo.",
    );
    await save();
    expect($(".foot .msg")?.textContent).toBe(
      "Klavišas Ctrl+Space priskirtas dviem: veikia tik „Bendras klavišas“. Pašalink jį iš kito režimo. " +
        "Klavišo Ctrl+Shift+2 nepavyko užregistruoti – jį naudoja kita programa.",
    );
  });

  it("Escape hides the window only when nothing is recording", async () => {
    await mount();
    hk("Santrauka").click();
    key("Escape", "Escape");
    expect(bridge.callsOf("close_window")).toHaveLength(0);
    const e = key("Escape", "Escape");
    expect(bridge.callsOf("close_window")).toHaveLength(1);
    expect(e.defaultPrevented).toBe(false);
  });

  it("Tab and Shift+Tab end a recording and go on, so the recorder holds no keyboard captive", async () => {
    await mount();
    for (const mods of ["", "s"]) {
      hk("Santrauka").focus();
      hk("Santrauka").click();
      const e = key("Tab", "Tab", mods);
      expect(e.defaultPrevented).toBe(false); // the page's own order moves on
      expect(hk("Santrauka").className).toBe("hk set");
      expect(hk("Santrauka").textContent).toBe("Ctrl+Shift+1");
      // The keyboard is still on the button, from where Tab goes on.
      expect(document.activeElement).toBe(hk("Santrauka"));
    }
  });

  it("switching tabs ends a recording, so typing elsewhere is not swallowed", async () => {
    await mount();
    hk("Santrauka").click();
    tab("Raktas");
    await flush();
    expect(key("a", "KeyA").defaultPrevented).toBe(false);
  });
});

describe("save", () => {
  it.each([
    [[], "Išsaugota", "msg ok"],
    [null, "Išsaugota", "msg ok"],
    [
      [
        ["Ctrl+Shift+1", "x"],
        ["F13", "y"],
      ],
      "Klavišo Ctrl+Shift+1 nepavyko užregistruoti – jį naudoja kita programa. " +
        "Klavišo F13 nepavyko užregistruoti – jį naudoja kita programa.",
      "msg bad",
    ],
  ])("answer %o shows %s", async (answer, text, cls) => {
    await mount({ save_settings: () => answer });
    await save();
    expect([$(".foot .msg")?.textContent, $(".foot .msg")?.className]).toEqual([text, cls]);
  });

  // Nothing was saved (the file could not be written): the line says why in
  // red, where an earlier "Išsaugota" would claim otherwise, and the edits stay.
  it("a rejected save says why and keeps the edits", async () => {
    await mount();
    await save();
    bridge.setHandler("save_settings", () => {
      throw "Nustatymų įrašyti nepavyko, todėl niekas nepakeista (cannot replace).";
    });
    const toggle = rowOf("Santrauka").querySelector<HTMLElement>(".tog")!;
    const before = toggle.className;
    toggle.click();
    await save();
    expect([$(".foot .msg")?.textContent, $(".foot .msg")?.className]).toEqual([
      "Nustatymų įrašyti nepavyko, todėl niekas nepakeista (cannot replace).",
      "msg bad",
    ]);
    expect(rowOf("Santrauka").querySelector<HTMLElement>(".tog")!.className).not.toBe(before);
  });

  it("the theme changes only when saved, and switching tabs clears the message", async () => {
    await mount();
    tab("Bendri");
    byText(".seg button", "Tamsi").click();
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(byText(".seg button", "Tamsi").className).toBe("on");
    const sent = await save();
    expect(sent.theme).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect($(".foot .msg")?.textContent).toBe("Išsaugota");
    tab("Režimai");
    expect($(".foot .msg")?.textContent).toBe("");
  });

  it("sends the general choices", async () => {
    await mount({ list_models: () => ["gemini-3.5-flash-lite", "gemini-3.5-pro"] });
    tab("Bendri");
    byText(".seg button", "Kaip tekstas").click();
    $$(".line .tog")[0].click();
    const select = $<HTMLSelectElement>("select.field")!;
    select.value = "gemini-3.5-pro";
    select.dispatchEvent(new Event("change"));
    const sent = await save();
    expect([sent.answer_language, sent.start_with_windows, sent.model]).toEqual([
      "as_text",
      false,
      "gemini-3.5-pro",
    ]);
  });
});

describe("model list", () => {
  it.each([
    ["lacks the current model", ["gemini-3.5-flash-lite", "a", "b"], ["a", "b"]],
    ["has it", ["a", "gemini-3.5-flash-lite"], ["a", "gemini-3.5-flash-lite"]],
    ["is empty", ["gemini-3.5-flash-lite"], []],
    ["is not a list", ["gemini-3.5-flash-lite"], { a: 1 }],
  ])("when the answer %s the select offers %o", async (_what, shown, answer) => {
    await mount({ list_models: () => answer });
    tab("Bendri");
    const select = $<HTMLSelectElement>("select.field")!;
    expect([...select.options].map((o) => o.value)).toEqual(shown);
    expect(select.value).toBe("gemini-3.5-flash-lite");
  });

  it("a failing model list leaves only the current model", async () => {
    await mount({
      list_models: () => {
        throw "Nėra rakto";
      },
    });
    tab("Bendri");
    expect([...$<HTMLSelectElement>("select.field")!.options].map((o) => o.value)).toEqual([
      "gemini-3.5-flash-lite",
    ]);
  });

  it("a list arriving late fills the open general tab but leaves a key being typed alone", async () => {
    let answer!: (v: unknown) => void;
    await mount({ list_models: () => new Promise((r) => (answer = r)) });
    tab("Raktas");
    await flush();
    $<HTMLInputElement>("input.field")!.value = "AIza";
    answer(["x"]);
    await flush();
    expect($<HTMLInputElement>("input.field")!.value).toBe("AIza");
    tab("Bendri");
    expect([...$<HTMLSelectElement>("select.field")!.options].map((o) => o.value)).toEqual([
      "gemini-3.5-flash-lite",
      "x",
    ]);
  });

  it("a list arriving while the general tab is open shows at once", async () => {
    let answer!: (v: unknown) => void;
    await mount({ list_models: () => new Promise((r) => (answer = r)) });
    tab("Bendri");
    answer(["x", "gemini-3.5-flash-lite"]);
    await flush();
    expect([...$<HTMLSelectElement>("select.field")!.options].map((o) => o.value)).toEqual([
      "x",
      "gemini-3.5-flash-lite",
    ]);
  });

  it("mergeModels drops values that are not names", () => {
    expect(mergeModels("m", ["x", 3, null])).toEqual(["m", "x"]);
    expect(mergeModels("m", [3])).toBeNull();
  });

  it("failureMessage is null for no failures", () => {
    expect(failureMessage([])).toBeNull();
  });
});

describe("key tab", () => {
  it("without a key: label, steps, input, no delete button, the note and no save footer", async () => {
    await mount();
    tab("Raktas");
    await flush();
    expect($(".line")?.textContent).toBe("Rakto dar nėra");
    expect($$(".step").map((s) => s.textContent)).toEqual([
      "Atidaryk aistudio.google.com/apikey ir prisijunk su Google paskyra.",
      "Spausk Create API key ir pasirink naują projektą.",
      "Nukopijuok raktą ir įklijuok jį žemiau.",
    ]);
    expect($<HTMLInputElement>("input.field")?.type).toBe("password");
    expect($<HTMLInputElement>("input.field")?.placeholder).toBe("Įklijuok raktą čia");
    expect($$(".foot button").map((b) => b.textContent)).toEqual(["Atidaryti puslapį", "Tikrinti ir išsaugoti"]);
    expect($(".note")?.textContent).toContain("Nejunk mokėjimo");
    expect($$(".fab").some((b) => b.textContent === "Išsaugoti")).toBe(false);
  });

  it("opens the key page from the link and the button, never navigating", async () => {
    await mount();
    tab("Raktas");
    await flush();
    const link = $<HTMLAnchorElement>(".key-link")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    byText(".foot button", "Atidaryti puslapį").click();
    expect(bridge.callsOf("open_url")).toEqual([
      { url: "https://aistudio.google.com/apikey" },
      { url: "https://aistudio.google.com/apikey" },
    ]);
  });

  it("checks a key, shows it works and the stored hint a moment later", async () => {
    let stored: string | null = null;
    await mount({
      key_hint: () => stored,
      set_api_key: (a) => {
        stored = "••••••••" + (a.key as string).slice(-4);
        return null;
      },
    });
    vi.useFakeTimers();
    tab("Raktas");
    await vi.advanceTimersByTimeAsync(0);
    const input = $<HTMLInputElement>("input.field")!;
    input.value = "AIzaSyExampleExample1234";
    byText(".fab", "Tikrinti ir išsaugoti").click();
    expect($(".msg")?.textContent).toBe("Tikrinama…");
    await vi.advanceTimersByTimeAsync(0);
    expect([$(".msg")?.textContent, $(".msg")?.className, input.value]).toEqual(["✓ Veikia", "msg ok", ""]);
    expect(bridge.callsOf("set_api_key")).toEqual([{ key: "AIzaSyExampleExample1234" }]);
    await vi.advanceTimersByTimeAsync(KEY_RERENDER_MS - 10);
    expect($(".line")?.textContent).toBe("Rakto dar nėra");
    await vi.advanceTimersByTimeAsync(10);
    expect($(".line")?.textContent).toBe("Raktas išsaugotas••••••••1234");
    expect($(".line small")?.textContent).toBe("••••••••1234");
  });

  it("shows a refused key's text in red", async () => {
    await mount({
      set_api_key: () => {
        throw "Tai nepanašu į raktą.";
      },
    });
    tab("Raktas");
    await flush();
    byText(".fab", "Tikrinti ir išsaugoti").click();
    await flush();
    expect([$(".msg")?.textContent, $(".msg")?.className]).toEqual(["Tai nepanašu į raktą.", "msg bad"]);
  });

  it("deletes a stored key and shows the tab without it; a failed delete changes nothing", async () => {
    let hint: string | null = "••••••••abcd";
    await mount({
      key_hint: () => hint,
      delete_api_key: () => {
        throw "Elementas nerastas";
      },
    });
    tab("Raktas");
    await flush();
    byText(".foot button", "Ištrinti raktą").click();
    await flush();
    expect($(".line")?.textContent).toBe("Raktas išsaugotas••••••••abcd");

    bridge.setHandler("delete_api_key", () => {
      hint = null;
      return null;
    });
    byText(".foot button", "Ištrinti raktą").click();
    await flush();
    await flush();
    expect($(".line")?.textContent).toBe("Rakto dar nėra");
    expect($$(".foot button").map((b) => b.textContent)).not.toContain("Ištrinti raktą");
  });
});

describe("about tab", () => {
  it.each([
    ["0.1.0", "0.1.0"],
    [42, ""],
  ])("shows the version %o as %o", async (answer, shown) => {
    await mount({ app_version: () => answer });
    tab("Apie");
    await flush();
    expect($(".content")?.textContent).toBe(
      "Pelkora – pažymi tekstą, paspaudi klavišą ir gauni atsakymą lietuviškai.",
    );
    expect($(".line")?.textContent).toBe("Versija" + shown);
  });

  it("on Linux the sign-in switch names the system and the logo key reads Super, stored as Win", async () => {
    const withWin = defaultSettings();
    withWin.modes.santrauka.hotkey = "Ctrl+Win+1";
    await mount({
      platform: () => "linux",
      get_settings: () => withWin,
      save_settings: () => [["Ctrl+Win+1", "taken"]],
    });
    expect(rowOf("Santrauka").querySelector(".hk")?.textContent).toBe("Ctrl+Super+1");
    byText(".hk", "Ctrl+Shift+2").click();
    key("B", "KeyB", "cw");
    expect(rowOf("Vienu sakiniu").querySelector(".hk")?.textContent).toBe("Ctrl+Super+B");
    const sent = await save();
    expect(sent.modes.santrauka.hotkey).toBe("Ctrl+Win+1");
    expect(sent.modes.vienu_sakiniu.hotkey).toBe("Ctrl+Win+B");
    expect($(".foot .msg")?.textContent).toBe(
      "Klavišo Ctrl+Super+1 nepavyko užregistruoti – jį naudoja kita programa.",
    );
    tab("Bendri");
    expect($$(".line").map((l) => l.firstChild?.firstChild?.textContent)).toContain("Paleisti kartu su sistema");
    byText(".line", "Paleisti kartu su sistema").querySelector<HTMLElement>(".tog")!.click();
    expect((await save()).start_with_windows).toBe(false);
  });

  it("on Windows the texts stay as they are", async () => {
    await mount({ platform: () => "windows", get_settings: () => ({ ...defaultSettings(), menu_hotkey: "Win+Space" }) });
    tab("Bendri");
    expect($$(".line").map((l) => l.firstChild?.firstChild?.textContent)).toContain("Paleisti kartu su Windows");
    expect(byText(".hk", "Win+Space")).toBeTruthy();
  });
});

describe("a part of the screen and captures", () => {
  it("records the region's hotkey, refused where a mode holds it, and names it in a clash", async () => {
    await mount();
    const regionRow = () => $$(".row").find((r) => r.textContent?.includes("Ekrano sritis"))!;
    regionRow().querySelector<HTMLElement>(".hk")!.click();
    key("1", "Digit1", "cs");
    expect($(".foot .msg")?.textContent).toContain("Santrauka");
    regionRow().querySelector<HTMLElement>(".hk")!.click();
    key("R", "KeyR", "ca");
    expect((await save()).region_hotkey).toBe("Ctrl+Alt+R");
  });

  it("offers the capture switch on Windows, off unless set, and on Linux says the desktop cannot", async () => {
    await mount({ platform: () => "windows" });
    tab("Bendri");
    const line = () =>
      $$(".line").find((l) => l.textContent?.startsWith("Slėpti atsakymus nuo ekrano įrašymo ir bendrinimo"))!;
    expect(line().querySelector(".tog.on")).toBeNull();
    line().querySelector<HTMLElement>(".tog")!.click();
    expect((await save()).hide_from_capture).toBe(true);
    unmount();
    await mount({ platform: () => "linux", get_settings: () => ({ ...defaultSettings(), hide_from_capture: true }) });
    tab("Bendri");
    expect(line().querySelector(".tog")).toBeNull();
    expect(line().textContent).toContain("Linux darbalaukiai to neleidžia");
    // The user's value stays in the file as it was.
    expect((await save()).hide_from_capture).toBe(true);
  });
});

describe("a desktop without a tray", () => {
  const notice = () => $$(".note").find((n) => n.textContent?.includes("pranešimų srities"));
  const quitButton = () => $$(".foot button").find((b) => b.textContent === "Išeiti");

  it("says so above the tabs and offers Išeiti in the about tab, which quits", async () => {
    await mount({ has_tray: () => false });
    expect(notice()?.nextElementSibling?.className).toBe("tabs");
    expect(notice()?.textContent).toBe(
      "Šiame darbalaukyje nėra pranešimų srities – nustatymus atversi dar kartą paleidęs Pelkora.",
    );
    expect(quitButton()).toBeUndefined();
    tab("Apie");
    await flush();
    quitButton()!.click();
    await flush();
    expect(bridge.callsOf("quit_app")).toHaveLength(1);
  });

  it.each([
    ["a tray", () => true],
    ["an answer that is not false", () => null],
    ["a failed question", () => Promise.reject("nepavyko")],
  ])("with %s: no notice and no Išeiti", async (_, answer) => {
    await mount({ has_tray: answer });
    tab("Apie");
    await flush();
    expect(notice()).toBeUndefined();
    expect(quitButton()).toBeUndefined();
  });

  it("a tray that turns up is noticed when the window comes forward, and a key being typed stays", async () => {
    let tray = false;
    await mount({ has_tray: () => tray });
    expect(notice()).toBeDefined();
    tab("Raktas");
    await flush();
    $<HTMLInputElement>("input.field")!.value = "AIza-pusiau";
    tray = true;
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(notice()).toBeUndefined();
    expect($<HTMLInputElement>("input.field")!.value).toBe("AIza-pusiau");
    tab("Apie");
    await flush();
    expect(quitButton()).toBeUndefined();
  });
});

describe("a desktop that keeps global hotkeys to itself", () => {
  const commands = () =>
    $$(".commands .line").map((l) => [l.firstChild?.textContent, l.querySelector(".cmd")?.textContent]);

  it("lists on the general tab the command of every mode and of the menu, to bind there", async () => {
    await mount({ has_global_hotkeys: () => false });
    expect($(".commands")).toBeNull();
    tab("Bendri");
    expect($(".commands .note")?.textContent).toContain("klaviatūros nustatymuose");
    const listed = commands();
    expect(listed).toHaveLength(13);
    expect(listed[0]).toEqual(["Santrauka", "pelkora --run santrauka"]);
    expect(listed[9]).toEqual(["Vertimas", "pelkora --run vertimas"]);
    expect(listed[10]).toEqual(["Režimų meniu", "pelkora --menu"]);
    expect(listed[11]).toEqual(["Savas prašymas", "pelkora --ask"]);
    expect(listed[12]).toEqual(["Ekrano sritis", "pelkora --region"]);
    // The hotkey buttons stay: they still serve programs the desktop hands keys to.
    expect($(".line .hk")).not.toBeNull();
  });

  it("an answer that comes while the general tab is open shows the list at once", async () => {
    let answer: (v: boolean) => void = () => {};
    await mount({ has_global_hotkeys: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    tab("Bendri");
    expect($(".commands")).toBeNull();
    answer(false);
    await flush();
    expect(commands()).toHaveLength(13);
  });

  it.each([
    ["hotkeys that work", () => true],
    ["an answer that is not false", () => null],
    ["a backend that does not know the question", () => Promise.reject("nežinoma komanda")],
  ])("with %s: no list", async (_, answer) => {
    await mount({ has_global_hotkeys: answer });
    tab("Bendri");
    await flush();
    expect($(".commands")).toBeNull();
  });
});

describe("a Wayland desktop that lets us reach only its XWayland programs", () => {
  const limit = () => $$(".note").find((n) => n.textContent?.includes("XWayland"));

  it("says so on the general tab", async () => {
    await mount({ reaches_all_programs: () => false });
    tab("Bendri");
    expect(limit()?.textContent).toContain("tik XWayland programose");
  });

  it.each([
    ["every program reached", () => true],
    ["a backend that does not know the question", () => Promise.reject("nežinoma komanda")],
  ])("with %s: nothing said", async (_, answer) => {
    await mount({ reaches_all_programs: answer });
    tab("Bendri");
    await flush();
    expect(limit()).toBeUndefined();
  });
});

describe("a Wayland desktop that takes no keystroke from us", () => {
  const notes = () => $$(".pane .note").map((n) => n.textContent);

  it("says on the general tab that the text last selected is taken, in place of the reach note", async () => {
    await mount({ reads_selection_without_keys: () => true, reaches_all_programs: () => false });
    tab("Bendri");
    await flush();
    expect(notes()).toHaveLength(1);
    expect(notes()[0]).toContain("paima tekstą, kurį paskutinį pažymėjai pele");
    expect(notes()[0]).toContain("tik XWayland programose");
  });

  it("an answer that comes while the general tab is open shows the note at once", async () => {
    let answer: (v: boolean) => void = () => {};
    await mount({ reads_selection_without_keys: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    tab("Bendri");
    expect(notes()).toEqual([]);
    answer(true);
    await flush();
    expect(notes()[0]).toContain("paskutinį pažymėjai pele");
  });

  it.each([
    ["a keystroke route", () => false],
    ["an answer that is not true", () => "taip"],
    ["a backend that does not know the question", () => Promise.reject("nežinoma komanda")],
  ])("with %s: nothing said", async (_, answer) => {
    await mount({ reads_selection_without_keys: answer });
    tab("Bendri");
    await flush();
    expect(notes()).toEqual([]);
  });
});

describe("a server per mode", () => {
  const serverOf = (name: string) => rowOf(name).querySelector<HTMLElement>(".mode-server-picks .on")!.dataset.pick;
  const choose = (name: string, value: string) =>
    rowOf(name).querySelector<HTMLButtonElement>(`.mode-server-picks [data-pick="${value}"]`)!.click();
  const typeIn = (name: string, sel: string, text: string) => {
    const input = rowOf(name).querySelector<HTMLInputElement>(sel)!;
    input.value = text;
    input.dispatchEvent(new Event("input"));
  };

  it("keeps the e-mail analysis on a local server and a fact check on Gemini, the rest on the default", async () => {
    const file = defaultSettings() as Settings;
    file.provider = { kind: "openai_compatible", base_url: "http://localhost:11434/v1", model: "llama3.2" };
    await mount({ get_settings: () => file });
    expect(serverOf("Laiško analizė")).toBe("default");
    choose("Laiško analizė", "server");
    // Another server starts from the settings' own.
    expect(rowOf("Laiško analizė").querySelector<HTMLInputElement>(".mode-server-address")!.value).toBe(
      "http://localhost:11434/v1",
    );
    typeIn("Laiško analizė", ".mode-server-model", "qwen3");
    choose("Faktų patikra", "gemini");
    choose("Santrauka", "gemini");
    choose("Santrauka", "default");
    const sent = await save();
    expect(sent.modes.laisko_analize.provider).toEqual({
      kind: "openai_compatible",
      base_url: "http://localhost:11434/v1",
      model: "qwen3",
    });
    expect(sent.modes.faktu_patikra.provider).toEqual({ kind: "gemini" });
    expect("provider" in sent.modes.santrauka).toBe(false);
    expect(sent.provider).toEqual(file.provider);
  });

  it("an own mode chooses its server the same way", async () => {
    const file = defaultSettings() as Settings;
    file.own_modes = [
      { id: "ticket", name: "Užduotis", description: "", instruction: "x", place: "window", hotkey: null, enabled: true },
    ];
    await mount({ get_settings: () => file });
    choose("Užduotis", "server");
    typeIn("Užduotis", ".mode-server-address", "http://192.168.1.5:8080/v1");
    typeIn("Užduotis", ".mode-server-model", "m");
    const sent = await save();
    expect(sent.own_modes![0].provider).toEqual({ kind: "openai_compatible", base_url: "http://192.168.1.5:8080/v1", model: "m" });
  });
});

