import { describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-bridge";
import {
  applyRecorded,
  ASK_TARGET,
  REGION_TARGET,
  clashesIn,
  digitIndex,
  hotkeyFromEvent,
  recordStep,
  type KeyPress,
} from "../src/hotkeys";
import type { Settings } from "../src/api";

function press(code: string, mods = "", key = ""): KeyPress {
  return {
    code,
    key,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
    metaKey: mods.includes("w"),
  };
}

describe("hotkeyFromEvent", () => {
  it.each([
    ["Digit1", "cs", "Ctrl+Shift+1"],
    ["KeyA", "wasc", "Ctrl+Shift+Alt+Win+A"],
    ["Space", "a", "Alt+Space"],
    ["KeyF", "c", "Ctrl+F"],
    ["F13", "", "F13"],
    ["F1", "", "F1"],
    ["F24", "s", "Shift+F24"],
    ["Digit0", "w", "Win+0"],
  ])("%s with %s reads as %s", (code, mods, text) => {
    expect(hotkeyFromEvent(press(code, mods))).toBe(text);
  });

  it.each([
    ["a lone modifier", "ShiftLeft", "s"],
    ["a letter without modifiers", "KeyA", ""],
    ["the letter F alone", "KeyF", ""],
    ["a digit without modifiers", "Digit5", ""],
    ["Space without modifiers", "Space", ""],
    ["F25", "F25", "c"],
    ["F0", "F0", "c"],
    ["a keypad digit", "Numpad1", "cs"],
    ["Enter", "Enter", "c"],
    ["an arrow", "ArrowUp", "c"],
    ["punctuation", "Comma", "c"],
  ])("%s gives none", (_what, code, mods) => {
    expect(hotkeyFromEvent(press(code, mods))).toBeNull();
  });
});

describe("digitIndex", () => {
  it.each([
    ["Digit1", 0],
    ["Digit9", 8],
    ["Digit0", 9],
    ["Numpad1", 0],
    ["Numpad0", 9],
    ["Numpad5", 4],
    ["KeyA", null],
    ["NumpadAdd", null],
    ["F1", null],
  ])("%s gives %s", (code, index) => {
    expect(digitIndex({ code })).toBe(index);
  });

  it("ignores modifiers held at the same time", () => {
    expect(digitIndex(press("Digit3", "cs"))).toBe(2);
  });
});

describe("recordStep", () => {
  it.each([
    [press("Escape", "c", "Escape"), { kind: "stop" }],
    [press("Delete", "", "Delete"), { kind: "clear" }],
    [press("Backspace", "", "Backspace"), { kind: "clear" }],
    [press("ShiftLeft", "s", "Shift"), { kind: "keep" }],
    [press("KeyA", "", "a"), { kind: "keep" }],
    [press("KeyF", "c", "f"), { kind: "set", hotkey: "Ctrl+F" }],
  ])("%o means %o", (e, step) => {
    expect(recordStep(e)).toEqual(step);
  });
});

function settings(): Settings {
  return {
    modes: {
      santrauka: { enabled: true, hotkey: "Ctrl+Shift+2", place: "window" },
      vienu_sakiniu: { enabled: true, hotkey: null, place: "window" },
      vertimas: { enabled: false, hotkey: "Ctrl+Shift+1", place: "inline" },
    },
    menu_hotkey: "Ctrl+Space",
    answer_language: "lt",
    model: "m",
    start_with_windows: true,
    theme: "light",
    onboarded: false,
  };
}

describe("applyRecorded", () => {
  // One combination, one holder: the menu, a built-in mode (on or off) and an
  // own mode are each refused another's key, and the holder is named.
  it.each([
    ["a mode given a built-in's, switched off", "santrauka", "Ctrl+Shift+1", "vertimas"],
    ["a mode given the menu's", "vienu_sakiniu", "Ctrl+Space", "menu"],
    ["the menu given a mode's", "menu", "Ctrl+Shift+2", "santrauka"],
    ["the same written otherwise", "vienu_sakiniu", "shift+control+2", "santrauka"],
    ["a mode given an own mode's", "vienu_sakiniu", "Ctrl+Alt+A", "own:a"],
    ["an own mode given a built-in's", "own:a", "Ctrl+Shift+2", "santrauka"],
    ["an own mode given the menu's", "own:a", "Ctrl+Space", "menu"],
  ])("refuses %s and names the holder", (_named, target, hotkey, holder) => {
    const s = settings();
    s.own_modes = [
      { id: "a", name: "Mano", description: "", instruction: "x", place: "window", hotkey: "Ctrl+Alt+A", enabled: true },
    ];
    const before = JSON.stringify(s);
    expect(applyRecorded(s, target, hotkey)).toBe(holder);
    expect(JSON.stringify(s)).toBe(before);
  });

  it("takes a free hotkey, and a target's own again", () => {
    const s = settings();
    expect(applyRecorded(s, "vienu_sakiniu", "Alt+V")).toBeNull();
    expect(s.modes.vienu_sakiniu.hotkey).toBe("Alt+V");
    expect(applyRecorded(s, "santrauka", "Ctrl+Shift+2")).toBeNull();
    expect(applyRecorded(s, "menu", "Ctrl+Space")).toBeNull();
  });

  it("finds the clashes a file holds, as the backend registers them", () => {
    const s = settings();
    s.modes.vertimas.enabled = true;
    s.modes.vienu_sakiniu.hotkey = "ctrl+space";
    s.modes.vertimas.hotkey = "Ctrl+Shift+2";
    s.own_modes = [
      { id: "a", name: "Mano", description: "", instruction: "x", place: "window", hotkey: "Ctrl+Shift+2", enabled: true },
      { id: "b", name: "Išjungta", description: "", instruction: "x", place: "window", hotkey: "Ctrl+Space", enabled: false },
    ];
    expect(clashesIn(s, ["santrauka", "vienu_sakiniu", "vertimas"])).toEqual([
      ["ctrl+space", "menu"],
      ["Ctrl+Shift+2", "santrauka"],
      ["Ctrl+Shift+2", "santrauka"],
    ]);
  });

  it("clears a mode's hotkey but never the menu hotkey", () => {
    const s = settings();
    applyRecorded(s, "santrauka", null);
    applyRecorded(s, "menu", null);
    expect(s.modes.santrauka.hotkey).toBeNull();
    expect(s.menu_hotkey).toBe("Ctrl+Space");
  });

  it("survives a record without the mode or with damaged entries", () => {
    const s = settings();
    (s.modes as Record<string, unknown>).scam = "broken";
    applyRecorded(s, "paaiskink", "Alt+P");
    expect(s.modes.paaiskink).toEqual({ enabled: false, hotkey: "Alt+P", place: "window" });
    applyRecorded(s, "istaisyti", null);
    expect(s.modes.istaisyti).toBeUndefined();
  });
});

describe("the hotkey of a typed instruction", () => {
  it("holds its combination as the modes do: refused where another has it, naming the holder", () => {
    const s = defaultSettings() as Parameters<typeof applyRecorded>[0];
    expect(applyRecorded(s, ASK_TARGET, "Ctrl+Shift+1")).toBe("santrauka");
    expect(s.ask_hotkey ?? null).toBeNull();
    expect(s.modes.santrauka.hotkey).toBe("Ctrl+Shift+1");
    expect(applyRecorded(s, ASK_TARGET, "Ctrl+Alt+K")).toBeNull();
    expect(s.ask_hotkey).toBe("Ctrl+Alt+K");
    expect(applyRecorded(s, "vertimas", "ctrl+alt+k")).toBe(ASK_TARGET);
    expect(applyRecorded(s, "menu", "Ctrl+Alt+K")).toBe(ASK_TARGET);
    expect(clashesIn(s, ["santrauka"])).toEqual([]);
    applyRecorded(s, ASK_TARGET, null);
    expect(s.ask_hotkey).toBeNull();
  });
});

describe("the hotkey of a part of the screen", () => {
  it("is a holder like the others, and a file that gives it another's key is a clash", () => {
    const s = defaultSettings() as Parameters<typeof applyRecorded>[0];
    expect(applyRecorded(s, REGION_TARGET, "Ctrl+Space")).toBe("menu");
    expect(applyRecorded(s, REGION_TARGET, "Ctrl+Alt+R")).toBeNull();
    expect(s.region_hotkey).toBe("Ctrl+Alt+R");
    expect(applyRecorded(s, ASK_TARGET, "alt+ctrl+r")).toBe(REGION_TARGET);
    s.ask_hotkey = "Ctrl+Alt+R";
    expect(clashesIn(s, [])).toEqual([["Ctrl+Alt+R", ASK_TARGET]]);
    applyRecorded(s, REGION_TARGET, null);
    expect(s.region_hotkey).toBeNull();
  });
});
