import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultSettings, installFakeBridge, MODES, type FakeBridge } from "./fake-bridge";
import { mountMenu } from "../src/menu";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function settingsWith(enabled: string[]) {
  const s = defaultSettings();
  for (const [id, entry] of Object.entries(s.modes)) entry.enabled = enabled.includes(id);
  return s;
}

function key(key: string, code = key): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return e;
}

const items = () => [...document.querySelectorAll<HTMLButtonElement>(".menu-item")];
const picks = (bridge: FakeBridge) => bridge.callsOf("menu_pick").map((a) => a.mode);

let bridge: FakeBridge;
let unmount: () => void;

async function mount(settings = defaultSettings()) {
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge({ get_settings: () => settings });
  unmount = mountMenu(document.getElementById("app")!);
  await flush();
}

afterEach(() => unmount());

describe("menu list", () => {
  it("lists the enabled modes with their numbers, names and descriptions", async () => {
    await mount(settingsWith(["santrauka", "faktu_patikra", "vertimas"]));
    expect(document.querySelector(".menu-list > .lnk")?.textContent).toBe("Ką daryti su tekstu?");
    expect(items().map((b) => b.querySelector(".n")?.textContent)).toEqual(["1", "2", "3"]);
    expect(items().map((b) => b.textContent)).toEqual([
      "1SantraukaTrumpai, su svarbiausiais punktais",
      "2Faktų patikraTiesa, abejotina ar melas",
      "3VertimasLietuviškai ↔ angliškai",
    ]);
    expect(items()[0].classList.contains("sel")).toBe(true);
    expect(document.activeElement).toBe(items()[0]);
  });

  it("numbers ten modes 1 to 9 then 0", async () => {
    await mount();
    expect(items().map((b) => b.querySelector(".n")?.textContent).join("")).toBe("1234567890");
  });

  it("leaves out a mode the settings do not list or that is damaged", async () => {
    const s = defaultSettings();
    const modes: Record<string, unknown> = s.modes;
    delete modes.santrauka;
    modes.scam = "not an entry";
    await mount(s);
    expect(items()).toHaveLength(8);
    expect(items()[0].textContent).toContain("Vienu sakiniu");
  });

  it("refreshes on menu:open, back at the first mode", async () => {
    await mount();
    key("ArrowDown");
    key("ArrowDown");
    expect(items()[2].classList.contains("sel")).toBe(true);
    bridge.setHandler("get_settings", () => settingsWith(["scam", "vertimas"]));
    bridge.emit("menu:open", null);
    await flush();
    expect(items().map((b) => b.querySelector(".n")?.textContent + b.textContent!.slice(1, 8))).toEqual([
      "1Ar tai ",
      "2Vertima",
    ]);
    expect(items()[0].classList.contains("sel")).toBe(true);
  });

  it("keeps the list on screen when a refresh fails", async () => {
    await mount();
    bridge.setHandler("list_modes", () => {
      throw "nepavyko";
    });
    bridge.emit("menu:open", null);
    await flush();
    expect(items()).toHaveLength(10);
  });

  it("a refresh that answers late does not overwrite a newer one", async () => {
    await mount();
    let answerFirst!: (v: unknown) => void;
    bridge.setHandler("get_settings", () => new Promise((resolve) => (answerFirst = resolve)));
    bridge.emit("menu:open", null);
    bridge.setHandler("get_settings", () => settingsWith(["vertimas"]));
    bridge.emit("menu:open", null);
    await flush();
    answerFirst(defaultSettings());
    await flush();
    expect(items()).toHaveLength(1);
  });
});

describe("menu keys", () => {
  beforeEach(() => mount(settingsWith(["santrauka", "scam", "vertimas"])));

  it.each([
    ["Digit3", ["vertimas"]],
    ["Numpad3", ["vertimas"]],
    ["Digit1", ["santrauka"]],
    ["Numpad2", ["scam"]],
    ["Digit5", []],
    ["Digit0", []],
    ["Numpad0", []],
  ])("%s picks %o of three modes", (code, picked) => {
    const e = key(code.replace(/^(Digit|Numpad)/, ""), code);
    expect(picks(bridge)).toEqual(picked);
    expect(e.defaultPrevented).toBe(true);
  });

  it("moves with the arrows, clamped at both ends, and Enter picks the selection", () => {
    key("ArrowUp");
    expect(items()[0].classList.contains("sel")).toBe(true);
    for (let i = 0; i < 5; i++) key("ArrowDown");
    expect(items()[2].classList.contains("sel")).toBe(true);
    expect(document.activeElement).toBe(items()[2]);
    key("ArrowUp");
    const enter = key("Enter");
    expect(enter.defaultPrevented).toBe(true);
    expect(picks(bridge)).toEqual(["scam"]);
  });

  it("a click picks its mode", () => {
    items()[1].click();
    expect(picks(bridge)).toEqual(["scam"]);
  });

  it("Ekrano sritis under the modes starts marking a part of the screen and picks no mode", () => {
    const region = document.querySelector<HTMLButtonElement>(".region-item")!;
    expect(region.textContent).toBe("Ekrano sritisPažymėk ekrano dalį");
    expect(region.closest("[role=listbox]")).toBeNull();
    region.click();
    expect(bridge.callsOf("menu_region")).toHaveLength(1);
    expect(picks(bridge)).toEqual([]);
  });

  it("Escape and losing the focus hide the menu without a pick", () => {
    key("Escape");
    window.dispatchEvent(new Event("blur"));
    expect(bridge.callsOf("close_window")).toHaveLength(2);
    expect(picks(bridge)).toEqual([]);
  });

  it("leaves other keys alone", () => {
    const e = key("a", "KeyA");
    expect(e.defaultPrevented).toBe(false);
    expect(bridge.calls.filter(([c]) => c === "menu_pick" || c === "close_window")).toEqual([]);
  });
});

describe("menu with all ten modes", () => {
  it("key 0 picks the tenth", async () => {
    await mount();
    key("0", "Digit0");
    expect(picks(bridge)).toEqual([MODES[9].id]);
  });

  it("with no mode enabled Enter and the arrows do nothing", async () => {
    await mount(settingsWith([]));
    key("ArrowDown");
    key("Enter");
    expect(items()).toHaveLength(0);
    expect(picks(bridge)).toEqual([]);
  });
});

describe("menu instruction field", () => {
  const field = () => document.querySelector<HTMLInputElement>(".ask-field")!;
  const asks = () => bridge.callsOf("menu_ask");
  const withRecent = (recent: unknown) => ({ ...settingsWith(["santrauka", "scam"]), recent_instructions: recent });

  it("sits above the modes; the menu opens on the list and digits still pick", async () => {
    await mount(withRecent(["Išvardyk vardus"]));
    expect(field().placeholder).toBe("Parašyk, ką daryti su tekstu…");
    expect(document.querySelector(".ask-row + .menu-list")).not.toBeNull();
    expect(document.activeElement).toBe(items()[0]);
    expect(bridge.callsOf("warm_up")).toEqual([]);
    key("2", "Digit2");
    expect(picks(bridge)).toEqual(["scam"]);
  });

  it("Tab moves into it, where digits are typed; Enter asks in the window and Shift+Enter pastes", async () => {
    await mount();
    expect(key("Tab").defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(field());
    // The field's focus has the program ready a connection for the instruction.
    expect(bridge.callsOf("warm_up")).toEqual([{}]);
    // Only the first Tab takes the short way; then the page's own order,
    // which jsdom does not walk: the field comes just before the list, and
    // the list is one stop whose other options the arrows reach.
    items()[0].focus();
    expect(key("Tab").defaultPrevented).toBe(false);
    const stops = [...document.querySelectorAll<HTMLElement>("button, input")].filter((e) => e.tabIndex >= 0);
    expect(stops.indexOf(field()) + 1).toBe(stops.indexOf(items()[0]));
    expect(items().slice(1).every((item) => item.tabIndex === -1)).toBe(true);
    field().focus();
    const digit = key("1", "Digit1");
    expect(digit.defaultPrevented).toBe(false);
    expect(picks(bridge)).toEqual([]);
    field().value = "  Išvardyk 3 vardus ";
    key("Enter");
    field().value = "Pataisyk";
    key("Enter", "Enter");
    document.activeElement!.dispatchEvent(
      new KeyboardEvent("keydown", { key: "Enter", shiftKey: true, bubbles: true, cancelable: true }),
    );
    expect(asks()).toEqual([
      { instruction: "Išvardyk 3 vardus", paste: false },
      { instruction: "Pataisyk", paste: false },
      { instruction: "Pataisyk", paste: true },
    ]);
    // A blank field asks nothing.
    field().value = "   ";
    key("Enter");
    expect(asks()).toHaveLength(3);
  });

  it("Esc leaves the field, a second Esc closes the menu", async () => {
    await mount();
    field().focus();
    key("Escape");
    expect(bridge.callsOf("close_window")).toHaveLength(0);
    expect(document.activeElement).toBe(items()[0]);
    key("Escape");
    expect(bridge.callsOf("close_window")).toHaveLength(1);
  });

  it("↑ and ↓ bring back the last instructions and then what was typed", async () => {
    await mount(withRecent(["Trečias", "Antras", "Pirmas"]));
    field().focus();
    field().value = "pusiau";
    field().dispatchEvent(new Event("input"));
    key("ArrowUp");
    expect(field().value).toBe("Trečias");
    key("ArrowUp");
    key("ArrowUp");
    key("ArrowUp");
    expect(field().value).toBe("Pirmas");
    key("ArrowDown");
    expect(field().value).toBe("Antras");
    key("ArrowDown");
    key("ArrowDown");
    expect(field().value).toBe("pusiau");
    // The list's own arrows did not move.
    expect(items()[0].classList.contains("sel")).toBe(true);
  });

  it.each([
    ["not a list", "Trečias"],
    ["stray entries", [3, "", " ", null]],
  ])("a damaged recent list (%s) brings nothing back", async (_name, recent) => {
    await mount(withRecent(recent));
    field().focus();
    key("ArrowUp");
    expect(field().value).toBe("");
  });

  it("opened for an instruction, the field has the focus and the text typed before is gone", async () => {
    await mount();
    field().value = "senas";
    bridge.emit("menu:open", { ask: true });
    await flush();
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe("");
    bridge.emit("menu:open", null);
    await flush();
    expect(document.activeElement).toBe(items()[0]);
  });

  it("a page that loads after an opening for an instruction asks, and its field gets the focus once", async () => {
    document.body.innerHTML = '<div id="app"></div>';
    let pending = true;
    bridge = installFakeBridge({
      get_settings: () => defaultSettings(),
      menu_for_ask: () => {
        const was = pending;
        pending = false;
        return was;
      },
    });
    unmount = mountMenu(document.getElementById("app")!);
    await flush();
    expect(document.activeElement).toBe(field());
    bridge.emit("menu:open", null);
    await flush();
    expect(document.activeElement).toBe(items()[0]);
  });
});
