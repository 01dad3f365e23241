// The changes between the user's selection and the model's text, each one
// to be taken or left, and the text made of what was taken.
//
// Both texts are cut into words, runs of white space and single other
// characters, and compared token by token. Every piece therefore holds
// exact slices of the two texts: what lies between the changes is the same
// in both, so the text built here keeps every character the user did not
// agree to change, white space and line breaks included. (A word diff that
// folds white space, as the plain word diff does, cannot promise that.)

import { diffArrays } from "diff";

export interface Change {
  /** The selection's words the change replaces; "" for a pure addition. */
  removed: string;
  /** The model's words; "" for a pure removal. */
  added: string;
}

/** Unchanged text, or the index of a change. */
export type Piece = { same: string } | { change: number };

export interface Review {
  /** The selection's white space before its first and after its last character. */
  lead: string;
  trail: string;
  pieces: Piece[];
  changes: Change[];
}

/**
 * The comparison's work grows with the number of edits; past this many a
 * text counts as rewritten whole, one change, so that a long rewriting
 * cannot hold the view up.
 */
const MAX_EDITS = 2000;

const TOKEN = /[\p{L}\p{M}\p{N}]+|\s+|[^\p{L}\p{M}\p{N}\s]/gu;

function tokens(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

function outerSpace(text: string): { lead: string; core: string; trail: string } {
  const core = text.trim();
  if (core === "") return { lead: text, core: "", trail: "" };
  const start = text.length - text.trimStart().length;
  return { lead: text.slice(0, start), core, trail: text.slice(start + core.length) };
}

/**
 * The changes that turn `original` into `revised`. The model's outer white
 * space is not its answer; the selection's stays where it was.
 */
export function buildReview(original: string, revised: string): Review {
  const { lead, core, trail } = outerSpace(original);
  const wanted = revised.trim();
  const pieces: Piece[] = [];
  const changes: Change[] = [];
  const parts = diffArrays(tokens(core), tokens(wanted), { maxEditLength: MAX_EDITS }) ?? [
    { value: [core], removed: true, added: false, count: 1 },
    { value: [wanted], removed: false, added: true, count: 1 },
  ];
  let open: Change | null = null;
  for (const part of parts) {
    if (part.value.join("") === "") continue;
    const value = part.value.join("");
    if (!part.added && !part.removed) {
      open = null;
      pieces.push({ same: value });
      continue;
    }
    // Removed and added parts with nothing unchanged between them are one change.
    if (!open) {
      open = { removed: "", added: "" };
      pieces.push({ change: changes.length });
      changes.push(open);
    }
    if (part.added) open.added += value;
    else open.removed += value;
  }
  return { lead, trail, pieces, changes };
}

/** The selection with the taken changes applied, everything else as it was. */
export function reviewedText(review: Review, taken: readonly boolean[]): string {
  let out = review.lead;
  for (const piece of review.pieces) {
    if ("same" in piece) {
      out += piece.same;
    } else {
      const change = review.changes[piece.change];
      out += taken[piece.change] ? change.added : change.removed;
    }
  }
  return out + review.trail;
}
