import { describe, expect, it } from "vitest";
import { defaultSettings } from "./fake-bridge";
import {
  applyRecorded,
  ASK_TARGET,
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
  it("moves a hotkey to the recording mode, taking it from the mode that had it", () => {
    const s = settings();
    applyRecorded(s, "santrauka", "Ctrl+Shift+1");
    expect(s.modes.santrauka.hotkey).toBe("Ctrl+Shift+1");
    expect(s.modes.vertimas.hotkey).toBeNull();
  });

  it("keeps a mode's hotkey equal to the menu hotkey", () => {
    const s = settings();
    applyRecorded(s, "vienu_sakiniu", "Ctrl+Space");
    expect(s.modes.vienu_sakiniu.hotkey).toBe("Ctrl+Space");
    expect(s.menu_hotkey).toBe("Ctrl+Space");
  });

  it("clears a mode's hotkey but never the menu hotkey", () => {
    const s = settings();
    applyRecorded(s, "santrauka", null);
    applyRecorded(s, "menu", null);
    expect(s.modes.santrauka.hotkey).toBeNull();
    expect(s.menu_hotkey).toBe("Ctrl+Space");
  });

  it("does not take the menu hotkey from a mode", () => {
    const s = settings();
    applyRecorded(s, "menu", "Ctrl+Shift+2");
    expect(s.menu_hotkey).toBe("Ctrl+Shift+2");
    expect(s.modes.santrauka.hotkey).toBe("Ctrl+Shift+2");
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
  it("is one combination with the modes: recorded for it, it leaves a mode, and back", () => {
    const s = defaultSettings() as Parameters<typeof applyRecorded>[0];
    applyRecorded(s, ASK_TARGET, "Ctrl+Shift+1");
    expect(s.ask_hotkey).toBe("Ctrl+Shift+1");
    expect(s.modes.santrauka.hotkey).toBeNull();
    applyRecorded(s, "vertimas", "Ctrl+Shift+1");
    expect(s.ask_hotkey).toBeNull();
    applyRecorded(s, ASK_TARGET, "Ctrl+Alt+K");
    applyRecorded(s, ASK_TARGET, null);
    expect(s.ask_hotkey).toBeNull();
  });
});
