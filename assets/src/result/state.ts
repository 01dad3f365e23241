// The result view's record of the shown run and how events change it.
// Payloads come from the backend but are still checked: a malformed one is
// dropped rather than allowed to break the view.

import type { RunInfo, RunOptions } from "../api";

export interface Source {
  title: string;
  uri: string;
}

export interface RunError {
  kind: string;
  title: string;
  message: string;
}

export interface ResultState {
  run: RunInfo | null;
  text: string;
  sources: Source[];
  notes: string[];
  done: boolean;
  ms: number;
  error: RunError | null;
  /** What Copy, Paste and Reply use; set by every render. */
  clean: string;
}

/** The events that carry a runId and change a shown run. */
export const RUN_EVENTS = ["run:text", "run:sources", "run:note", "run:done", "run:error"] as const;

type Obj = Record<string, unknown>;

function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export function emptyState(): ResultState {
  return { run: null, text: "", sources: [], notes: [], done: false, ms: 0, error: null, clean: "" };
}

export function resetState(state: ResultState, run: RunInfo): void {
  Object.assign(state, emptyState(), { run });
}

function readOptions(value: unknown): RunOptions {
  if (Array.isArray(value) && value.length === 4) {
    const [tone, style, direction, context] = value.map(textOrNull);
    return { tone, style, direction, context };
  }
  const o = isObject(value) ? value : {};
  return {
    tone: textOrNull(o.tone),
    style: textOrNull(o.style),
    direction: textOrNull(o.direction),
    context: textOrNull(o.context),
  };
}

/** A "run:start" payload as a RunInfo, or null when it has no usable runId. */
export function readRunInfo(payload: unknown): RunInfo | null {
  if (!isObject(payload)) return null;
  const runId = payload.runId;
  if (typeof runId !== "number" || !Number.isFinite(runId)) return null;
  return {
    runId,
    mode: text(payload.mode),
    name: text(payload.name),
    hotkey: typeof payload.hotkey === "string" && payload.hotkey !== "" ? payload.hotkey : null,
    original: text(payload.original),
    output: text(payload.output),
    options: readOptions(payload.options),
    review: payload.review === true,
    server: text(payload.server),
  };
}

function readSources(value: unknown): Source[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).map((s) => ({ title: text(s.title), uri: text(s.uri) }));
}

/**
 * Applies one run event to the state. Returns false when the event is not for
 * the shown run (or not a run event at all), in which case nothing changed.
 */
export function applyEvent(state: ResultState, name: string, payload: unknown): boolean {
  if (!state.run || !isObject(payload) || payload.runId !== state.run.runId) return false;
  switch (name) {
    case "run:text":
      if (typeof payload.chunk !== "string") return false;
      state.text += payload.chunk;
      return true;
    case "run:sources":
      state.sources = readSources(payload.sources);
      return true;
    case "run:note":
      if (typeof payload.message !== "string") return false;
      state.notes.push(payload.message);
      return true;
    case "run:done": {
      const ms = payload.ms;
      state.done = true;
      state.ms = typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? ms : 0;
      return true;
    }
    case "run:error":
      state.error = { kind: text(payload.kind), title: text(payload.title), message: text(payload.message) };
      state.done = true;
      return true;
    default:
      return false;
  }
}

/** Seconds with one decimal and a decimal comma, as the time figure shows them. */
export function formatSeconds(ms: number): string {
  const seconds = Number.isFinite(ms) && ms > 0 ? ms / 1000 : 0;
  return seconds.toFixed(1).replace(".", ",");
}
