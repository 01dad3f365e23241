// The user's own modes in the views: reading them from the record, the menu's
// letters, the hotkey targets, new ids and the form's checks. Pure, so it is
// tested without a page.
import type { OwnMode } from "./api";
import type { KeyPress } from "./hotkeys";
import { strings } from "./strings";

export const OWN_MODES_MAX = 20;
export const NAME_MAX = 40;
export const DESCRIPTION_MAX = 120;
export const INSTRUCTION_MAX = 4000;

const BUILT_IN_IDS = [
  "santrauka",
  "vienu_sakiniu",
  "faktu_patikra",
  "laisko_analize",
  "atsakymas",
  "scam",
  "paaiskink",
  "istaisyti",
  "perrasyti",
  "vertimas",
];

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** The ids of deleted own modes that the record lists, as the backend keeps them. */
export function retiredIdsOf(settings: unknown): string[] {
  if (!isObject(settings) || !Array.isArray(settings.retired_own_ids)) return [];
  return settings.retired_own_ids.filter((id): id is string => typeof id === "string");
}

/** The own modes of a record that look like own modes; anything else is dropped. */
export function ownModesOf(settings: unknown): OwnMode[] {
  if (!isObject(settings) || !Array.isArray(settings.own_modes)) return [];
  return settings.own_modes.filter(
    (m): m is OwnMode => isObject(m) && typeof m.id === "string" && typeof m.name === "string",
  );
}

/** Hotkey targets of own modes carry a prefix: an own mode may well be called "menu". */
const TARGET = "own:";
export const ownTarget = (id: string) => TARGET + id;
export const ownTargetId = (target: string): string | null =>
  target.startsWith(TARGET) ? target.slice(TARGET.length) : null;

/** The letter of an own mode in the menu: a, b, c… after the built-in digits. */
export const positionLetter = (p: number) => String.fromCharCode(97 + p);

/** The own mode position of a letter key, by its physical code like the digits. */
export function letterIndex(e: Pick<KeyPress, "code" | "ctrlKey" | "altKey" | "metaKey">): number | null {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  const m = /^Key([A-Z])$/.exec(e.code);
  return m ? m[1].charCodeAt(0) - 65 : null;
}

const FOLD: Record<string, string> = { ą: "a", č: "c", ę: "e", ė: "e", į: "i", š: "s", ų: "u", ū: "u", ž: "z" };
const ID_MAX = 32;

/**
 * An id made once from the first name: renaming the mode later keeps it.
 * `taken` holds the ids in use and those of deleted modes, so a new mode never
 * gets an id that a binding or an old answer may still name.
 */
export function newOwnId(name: string, taken: string[]): string {
  const folded = [...name.toLowerCase()].map((c) => FOLD[c] ?? c).join("");
  const base = folded.replace(/[^a-z0-9]+/g, "_").replace(/^_+|_+$/g, "").slice(0, ID_MAX - 3) || "savas";
  const used = new Set([...taken, ...BUILT_IN_IDS]);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}_${n}`)) return `${base}_${n}`;
}

const chars = (s: string) => [...s].length;

/** What is wrong with a filled form, in the views' words, or null. */
export function formProblem(m: Pick<OwnMode, "name" | "description" | "instruction">): string | null {
  if (m.name.trim() === "") return strings.ownNameMissing;
  if (chars(m.name) > NAME_MAX || /[\r\n]/.test(m.name)) return strings.ownNameTooLong(NAME_MAX);
  if (chars(m.description) > DESCRIPTION_MAX || /[\r\n]/.test(m.description))
    return strings.ownDescriptionTooLong(DESCRIPTION_MAX);
  if (m.instruction.trim() === "") return strings.ownInstructionMissing;
  if (chars(m.instruction) > INSTRUCTION_MAX) return strings.ownInstructionTooLong(INSTRUCTION_MAX);
  return null;
}
