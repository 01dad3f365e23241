// Chooses how a run's answer is shown: by mode, falling back to the output kind.

import { diffWords } from "diff";
import { el } from "../shell";
import { strings } from "../strings";
import { presentClaims } from "./claims";
import { presentEmail, presentScam } from "./json-answers";
import { renderMarkdown } from "./markdown";
import type { Presentation } from "./presented";
import type { ResultState } from "./state";

export function skeleton(content: HTMLElement, widths: number[]): void {
  for (const width of widths) {
    const line = el("div", "skel");
    line.style.width = `${width}%`;
    content.append(line);
  }
}

/** Strips a ```json … ``` fence and reads the rest; null unless it is an object. */
export function parseJsonAnswer(text: string): Record<string, unknown> | null {
  const body = text
    .trim()
    .replace(/^```(?:json)?\s*/i, "")
    .replace(/\s*```$/, "");
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function presentJson(
  state: ResultState,
  content: HTMLElement,
  show: (answer: Record<string, unknown>, content: HTMLElement) => string,
): Presentation {
  if (!state.done) {
    skeleton(content, [90, 70]);
    return { clean: null, after: null };
  }
  const answer = parseJsonAnswer(state.text);
  if (!answer) {
    content.classList.add("plain");
    content.textContent = state.text;
    return { clean: state.text, after: null };
  }
  return { clean: show(answer, content), after: null };
}

export function presentProofreading(original: string, text: string, done: boolean, content: HTMLElement): Presentation {
  const clean = text.trim();
  if (!done) {
    content.classList.add("plain");
    content.textContent = text;
    return { clean, after: null };
  }
  let changed = 0;
  for (const part of diffWords(original.trim(), clean)) {
    if (part.added) {
      content.append(el("ins", null, part.value));
      changed++;
    } else if (part.removed) {
      content.append(el("del", null, part.value));
      changed++;
    } else {
      content.append(el("span", null, part.value));
    }
  }
  const row = el("div", "pills");
  row.append(
    changed > 0 ? el("span", "pill ok", strings.changes(changed)) : el("span", "pill", strings.noChanges),
  );
  return { clean, after: row };
}

/** Fills the content block for a run that has text or is done. */
export function present(state: ResultState, content: HTMLElement): Presentation {
  const run = state.run!;
  switch (run.mode) {
    case "faktu_patikra":
      return presentClaims(state.text, state.done, content);
    case "scam":
      return presentJson(state, content, presentScam);
    case "laisko_analize":
      return presentJson(state, content, presentEmail);
    case "istaisyti":
      return presentProofreading(run.original, state.text, state.done, content);
  }
  const clean = state.text.trim();
  if (run.output === "markdown") {
    content.append(renderMarkdown(state.text));
  } else {
    content.classList.add("plain");
    content.textContent = clean;
  }
  return { clean, after: null };
}
