// Which failure a run shows, and which mending actions go with its kind.

import { strings } from "../strings";
import type { ResultState, RunError } from "./state";

/** What the model answers when the selected text does not suit the mode. */
export const INCOMPATIBLE_MARKER = "ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST";

export function isIncompatible(text: string, done: boolean): boolean {
  if (text.trim() === INCOMPATIBLE_MARKER) return true;
  return done && text.includes(INCOMPATIBLE_MARKER);
}

export function failureOf(state: Pick<ResultState, "error" | "text" | "done">): RunError | null {
  if (state.error) return state.error;
  if (isIncompatible(state.text, state.done)) {
    return { kind: "incompatible", title: strings.incompatibleTitle, message: strings.incompatible };
  }
  return null;
}

// Kinds the user mends in the settings (key, plan, model, another server's address).
const SETTINGS_KINDS = new Set([
  "no_key",
  "bad_key",
  "credits",
  "quota_daily",
  "thinking",
  "model_gone",
  "bad_address",
  "key_unsafe",
  "not_protocol",
  "no_vision",
]);
// Kinds where asking again cannot help.
const NO_AGAIN_KINDS = new Set(["no_key", "nothing_selected", "incompatible", "no_vision"]);

export function failureActions(kind: string): { settings: boolean; again: boolean } {
  return { settings: SETTINGS_KINDS.has(kind), again: !NO_AGAIN_KINDS.has(kind) };
}
