import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, installFakeBridge, type CommandHandler, type FakeBridge } from "./fake-bridge";
import { FOCUS_DELAY_MS, mountOnboarding } from "../src/onboarding";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let bridge: FakeBridge;

async function mount(handlers: Record<string, CommandHandler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge(handlers);
  await mountOnboarding(document.getElementById("app")!);
}

afterEach(() => vi.useRealTimers());

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const bars = () => $$(".progress i").map((i) => i.className);
const fab = () => $(".foot .fab")!;

function enter(target: Element) {
  const e = new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e;
}

describe("onboarding steps", () => {
  it("starts with the welcome, then the key step with the input focused a moment later", async () => {
    await mount();
    expect($$(".hero > div").map((d) => [d.className, d.textContent])).toEqual([
      ["w1", "Sveiki atvykę į"],
      ["w2", "Pelkora"],
      ["w3", "Pažymi tekstą – paspaudi klavišą – gauni atsakymą."],
    ]);
    expect(bars()).toEqual(["on", "", ""]);
    expect(fab().textContent).toBe("Pradėti →");
    expect($(".head .chip")).toBeNull();

    vi.useFakeTimers();
    fab().click();
    expect(bars()).toEqual(["on", "on", ""]);
    expect($(".ttl")?.textContent).toBe("Nemokamas Gemini raktas");
    expect($$(".step")).toHaveLength(3);
    expect($$(".foot button").map((b) => b.textContent)).toEqual(["Atidaryti puslapį", "Toliau →"]);
    const input = $<HTMLInputElement>("input.field")!;
    expect([input.type, input.placeholder]).toEqual(["password", "Įklijuok raktą čia"]);
    vi.advanceTimersByTime(FOCUS_DELAY_MS - 1);
    expect(document.activeElement).not.toBe(input);
    vi.advanceTimersByTime(1);
    expect(document.activeElement).toBe(input);
  });

  it("opens at the try step with all bars marked when a key is already stored", async () => {
    await mount({ has_api_key: () => true });
    expect(bars()).toEqual(["on", "on", "on"]);
    expect($(".ttl")?.textContent).toBe("Išbandyk");
    expect($(".sample")?.textContent).toBe(
      "„Rytoj ryte lis, todėl susitikimą perkeliame į kavinę prie stoties, 9:30.“",
    );
    expect($$(".content")[1].textContent).toContain("F13–F24");
    expect($(".main .note")?.textContent).toBe(
      "Atsakymai saugomi tik šiame kompiuteryje – istoriją išjungsi nustatymų skirtuke „Bendri“.",
    );
    fab().click();
    expect(bridge.callsOf("finish_onboarding")).toHaveLength(1);
  });

  it("says nothing of a history where none is kept", async () => {
    await mount({ has_api_key: () => true, history_status: () => ({ state: "unavailable", set_aside: null }) });
    await flush();
    expect($(".ttl")?.textContent).toBe("Išbandyk");
    expect($(".main .note")).toBeNull();
  });

  it("falls back to the welcome when the key question fails", async () => {
    await mount({
      has_api_key: () => {
        throw "klaida";
      },
    });
    expect(fab().textContent).toBe("Pradėti →");
  });
});

describe("try hotkey", () => {
  const sentence = () => $$(".content")[0];

  it.each([
    ["its own hotkey", { enabled: true, hotkey: "Alt+Q", place: "window" }, "Alt+Q"],
    ["no hotkey", { enabled: true, hotkey: null, place: "window" }, "Ctrl+Shift+1"],
    ["no entry", undefined, "Ctrl+Shift+1"],
    ["the logo key on Linux", { enabled: true, hotkey: "Win+Shift+1", place: "window" }, "Super+Shift+1", "linux"],
  ])("with %s names %s in bold", async (_what, entry, shown, desktop = "windows") => {
    const s = defaultSettings();
    const modes: Record<string, unknown> = s.modes;
    if (entry === undefined) delete modes.santrauka;
    else modes.santrauka = entry;
    await mount({ has_api_key: () => true, get_settings: () => s, platform: () => desktop });
    expect(sentence().textContent).toBe(`Pažymėk sakinį žemiau ir paspausk ${shown}.`);
    expect(sentence().querySelector("b")?.textContent).toBe(shown);
  });

  it("shows a hostile hotkey from the settings file as text", async () => {
    const s = defaultSettings();
    s.modes.santrauka.hotkey = '<img src=x onerror="alert(1)">&';
    await mount({ has_api_key: () => true, get_settings: () => s });
    expect(sentence().querySelector("img")).toBeNull();
    expect(sentence().querySelector("b")?.textContent).toBe('<img src=x onerror="alert(1)">&');
  });

  it("names the default when the settings cannot be read", async () => {
    await mount({
      has_api_key: () => true,
      get_settings: () => {
        throw "klaida";
      },
    });
    expect(sentence().querySelector("b")?.textContent).toBe("Ctrl+Shift+1");
  });
});

describe("key check", () => {
  async function atKeyStep(handlers: Record<string, CommandHandler>) {
    await mount(handlers);
    fab().click();
    return $<HTMLInputElement>("input.field")!;
  }

  it("Enter in the empty input runs the check and shows the rejection in red", async () => {
    const input = await atKeyStep({
      set_api_key: () => {
        throw "Tai nepanašu į raktą. Nukopijuok visą raktą iš aistudio.google.com/apikey.";
      },
    });
    const e = enter(input);
    expect(e.defaultPrevented).toBe(true);
    expect($(".msg")?.textContent).toBe("Tikrinama…");
    await flush();
    expect(bridge.callsOf("set_api_key")).toEqual([{ key: "" }]);
    expect([$(".msg")?.className, $(".msg")?.textContent]).toEqual([
      "msg bad",
      "Tai nepanašu į raktą. Nukopijuok visą raktą iš aistudio.google.com/apikey.",
    ]);
    expect(bars()).toEqual(["on", "on", ""]);
  });

  it("a good key moves to the try step without any message", async () => {
    const input = await atKeyStep({ set_api_key: () => null });
    input.value = "AIzaSyExampleExample1234";
    fab().click();
    await flush();
    expect(bridge.callsOf("set_api_key")).toEqual([{ key: "AIzaSyExampleExample1234" }]);
    expect(bars()).toEqual(["on", "on", "on"]);
    expect($(".msg")).toBeNull();
  });

  it("a second press while the check runs sends no second check", async () => {
    let answer!: () => void;
    const input = await atKeyStep({ set_api_key: () => new Promise<null>((r) => (answer = () => r(null))) });
    fab().click();
    enter(input);
    answer();
    await flush();
    expect(bridge.callsOf("set_api_key")).toHaveLength(1);
  });

  it("opens the key page from the button and the link", async () => {
    await atKeyStep({});
    $<HTMLButtonElement>(".foot .lnk")!.click();
    $<HTMLAnchorElement>(".key-link")!.click();
    expect(bridge.callsOf("open_url")).toEqual([
      { url: "https://aistudio.google.com/apikey" },
      { url: "https://aistudio.google.com/apikey" },
    ]);
  });

  it("the close button only hides the window, keeping the step", async () => {
    await atKeyStep({});
    $<HTMLButtonElement>(".head .x")!.click();
    expect(bridge.callsOf("close_window")).toHaveLength(1);
    expect(bridge.callsOf("finish_onboarding")).toHaveLength(0);
    expect(bars()).toEqual(["on", "on", ""]);
  });
});
