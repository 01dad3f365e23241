// Chooses how a run's answer is shown: by mode, falling back to the output kind.

import { el } from "../shell";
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

/** A proofreading still streaming; once done, its changes are the review panel's. */
export function presentProofreading(text: string, content: HTMLElement): Presentation {
  content.classList.add("plain");
  content.textContent = text;
  return { clean: text.trim(), after: null };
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
      return presentProofreading(state.text, content);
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
