// The hotkey reader and the defensive readers of the settings record that the
// menu and the settings view share. Pure, so it is tested without a page.
import type { ModeEntry, ModeSettings, Settings } from "./api";
import { ownModesOf, ownTargetId, releaseOwnHotkey } from "./own-modes";

/** The part of a KeyboardEvent the readers look at; plain objects do in tests. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The settings entry of a mode, or undefined when the record has none or it is
 * not an object: the record comes from a file the user may have edited.
 */
export function modeSettings(settings: unknown, id: string): ModeSettings | undefined {
  if (!isObject(settings) || !isObject(settings.modes)) return undefined;
  const entry = settings.modes[id];
  return isObject(entry) ? (entry as unknown as ModeSettings) : undefined;
}

/** Mode entries that look like mode entries; anything else is dropped. */
export function modeEntries(list: unknown): ModeEntry[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (m): m is ModeEntry => isObject(m) && typeof m.id === "string" && typeof m.name === "string",
  );
}

/** Menu positions come from the top-row digits and the keypad alike: 1..9 then 0. */
export function digitIndex(e: Pick<KeyPress, "code">): number | null {
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(e.code);
  if (!m) return null;
  const d = Number(m[1]);
  return d === 0 ? 9 : d - 1;
}

function keyName(code: string): string | null {
  let m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  return code === "Space" ? "Space" : null;
}

const isFunctionKey = (k: string) => /^F\d+$/.test(k);

/**
 * The accelerator text of a press, or null when the press is no hotkey. The key
 * is read from the physical code so that the layout (Lithuanian letters on the
 * digit row) does not change what is recorded.
 */
export function hotkeyFromEvent(e: KeyPress): string | null {
  const key = keyName(e.code);
  if (key === null) return null;
  const mods: string[] = [];
  if (e.ctrlKey) mods.push("Ctrl");
  if (e.shiftKey) mods.push("Shift");
  if (e.altKey) mods.push("Alt");
  if (e.metaKey) mods.push("Win");
  if (mods.length === 0 && !isFunctionKey(key)) return null;
  return [...mods, key].join("+");
}

/** What a key press means while a hotkey is being recorded. */
export type RecordStep =
  | { kind: "stop" }
  | { kind: "clear" }
  | { kind: "set"; hotkey: string }
  | { kind: "keep" };

export function recordStep(e: KeyPress): RecordStep {
  if (e.key === "Escape") return { kind: "stop" };
  if (e.key === "Delete" || e.key === "Backspace") return { kind: "clear" };
  const hotkey = hotkeyFromEvent(e);
  return hotkey === null ? { kind: "keep" } : { kind: "set", hotkey };
}

/**
 * Applies a recorded hotkey (or a clear request, null) to the record in place.
 * The menu hotkey can never be emptied and is not compared with the modes; a
 * mode's new hotkey is taken away from every mode that had it.
 */
/** The hotkey target of "Savas prašymas", the menu opened for a typed instruction. */
export const ASK_TARGET = "ask";

export function applyRecorded(settings: Settings, target: string, hotkey: string | null): void {
  if (target === "menu") {
    if (hotkey !== null) settings.menu_hotkey = hotkey;
    return;
  }
  // A combination belongs to one thing: recorded elsewhere, it leaves the others.
  if (hotkey !== null && settings.ask_hotkey === hotkey) settings.ask_hotkey = null;
  if (target === ASK_TARGET) {
    if (hotkey !== null && isObject(settings.modes)) {
      for (const entry of Object.values(settings.modes)) {
        if (isObject(entry) && entry.hotkey === hotkey) entry.hotkey = null;
      }
    }
    if (hotkey !== null) releaseOwnHotkey(settings, hotkey);
    settings.ask_hotkey = hotkey;
    return;
  }
  if (hotkey !== null && isObject(settings.modes)) {
    for (const entry of Object.values(settings.modes)) {
      if (isObject(entry) && entry.hotkey === hotkey) entry.hotkey = null;
    }
  }
  if (hotkey !== null) releaseOwnHotkey(settings, hotkey);
  const ownId = ownTargetId(target);
  if (ownId !== null) {
    const mode = ownModesOf(settings).find((m) => m.id === ownId);
    if (mode) mode.hotkey = hotkey;
    return;
  }
  const own = modeSettings(settings, target);
  if (own) {
    own.hotkey = hotkey;
  } else if (hotkey !== null) {
    // A mode the record does not list gets an entry only when it is given a hotkey.
    if (!isObject(settings.modes)) settings.modes = {};
    settings.modes[target] = { enabled: false, hotkey, place: "window" };
  }
}
