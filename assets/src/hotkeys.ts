// The hotkey reader and the defensive readers of the settings record that the
// menu and the settings view share. Pure, so it is tested without a page.
import type { ModeEntry, ModeSettings, Settings } from "./api";
import { ownModesOf, ownTarget, ownTargetId } from "./own-modes";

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

/** The hotkey target of "Savas prašymas", the menu opened for a typed instruction. */
export const ASK_TARGET = "ask";

/** The hotkey target of "Ekrano sritis", marking a part of the screen. */
export const REGION_TARGET = "region";

/**
 * Whether two hotkey texts name one combination: case, modifier order and the
 * backend's synonyms do not matter (a file may hold "shift+control+1").
 */
export function sameHotkey(a: string, b: string): boolean {
  const norm = (t: string) => {
    const parts = t.split("+").map((p) => p.trim().toLowerCase());
    const key = parts.pop() ?? "";
    const synonym: Record<string, string> = { control: "ctrl", super: "win", meta: "win" };
    const mods = parts.map((m) => synonym[m] ?? m).sort();
    return [...mods, key].join("+");
  };
  return a.trim() !== "" && norm(a) === norm(b);
}

/**
 * The target that holds a hotkey already ("menu", a mode id, or an own mode's
 * target), other than `target` itself; null when it is free. Modes switched
 * off hold their hotkeys too: switching one on must not make a clash.
 */
export function hotkeyHolder(settings: Settings, target: string, hotkey: string): string | null {
  if (target !== "menu" && typeof settings.menu_hotkey === "string" && sameHotkey(settings.menu_hotkey, hotkey))
    return "menu";
  if (target !== ASK_TARGET && typeof settings.ask_hotkey === "string" && sameHotkey(settings.ask_hotkey, hotkey))
    return ASK_TARGET;
  if (
    target !== REGION_TARGET &&
    typeof settings.region_hotkey === "string" &&
    sameHotkey(settings.region_hotkey, hotkey)
  )
    return REGION_TARGET;
  if (isObject(settings.modes)) {
    for (const [id, entry] of Object.entries(settings.modes)) {
      if (id === target || !isObject(entry) || typeof entry.hotkey !== "string") continue;
      if (sameHotkey(entry.hotkey, hotkey)) return id;
    }
  }
  for (const m of ownModesOf(settings)) {
    const own = ownTarget(m.id);
    if (own !== target && typeof m.hotkey === "string" && sameHotkey(m.hotkey, hotkey)) return own;
  }
  return null;
}

/**
 * The clashes the backend reports when it registers the record: [hotkey,
 * holder] for each enabled hotkey that the menu, an earlier mode in catalogue
 * order (`order`) or an earlier own mode already holds. A file may hold them.
 */
export function clashesIn(settings: Settings, order: string[]): [string, string][] {
  const held: [string, string][] = [];
  const clashes: [string, string][] = [];
  const take = (target: string, hotkey: unknown) => {
    if (typeof hotkey !== "string" || hotkey === "") return;
    const holder = held.find(([k]) => sameHotkey(k, hotkey));
    if (holder) clashes.push([hotkey, holder[1]]);
    else held.push([hotkey, target]);
  };
  take("menu", settings.menu_hotkey);
  take(ASK_TARGET, settings.ask_hotkey);
  take(REGION_TARGET, settings.region_hotkey);
  for (const id of order) {
    const entry = modeSettings(settings, id);
    if (entry && entry.enabled === true) take(id, entry.hotkey);
  }
  for (const m of ownModesOf(settings)) if (m.enabled === true) take(ownTarget(m.id), m.hotkey);
  return clashes;
}

/**
 * Applies a recorded hotkey (or a clear request, null) to the record in place,
 * unless another target holds it: then nothing changes and the holder is
 * returned, for the view to say who has it. The menu hotkey can never be
 * emptied. Returns null when the record was changed.
 */
export function applyRecorded(settings: Settings, target: string, hotkey: string | null): string | null {
  if (hotkey !== null) {
    const holder = hotkeyHolder(settings, target, hotkey);
    if (holder !== null) return holder;
  }
  if (target === "menu") {
    if (hotkey !== null) settings.menu_hotkey = hotkey;
    return null;
  }
  if (target === ASK_TARGET) {
    settings.ask_hotkey = hotkey;
    return null;
  }
  if (target === REGION_TARGET) {
    settings.region_hotkey = hotkey;
    return null;
  }
  const ownId = ownTargetId(target);
  if (ownId !== null) {
    const mode = ownModesOf(settings).find((m) => m.id === ownId);
    if (mode) mode.hotkey = hotkey;
    return null;
  }
  const own = modeSettings(settings, target);
  if (own) {
    own.hotkey = hotkey;
  } else if (hotkey !== null) {
    // A mode the record does not list gets an entry only when it is given a hotkey.
    if (!isObject(settings.modes)) settings.modes = {};
    settings.modes[target] = { enabled: false, hotkey, place: "window" };
  }
  return null;
}
