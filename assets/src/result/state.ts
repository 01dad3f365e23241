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

/** A follow-up question on the shown answer, and its own run's answer. */
export interface Turn {
  runId: number;
  question: string;
  text: string;
  notes: string[];
  done: boolean;
  ms: number;
  error: RunError | null;
}

export interface ResultState {
  run: RunInfo | null;
  /** The follow-ups, oldest first. */
  thread: Turn[];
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
export const RUN_EVENTS = ["run:text", "run:sources", "run:note", "run:done", "run:error", "run:follow"] as const;

/** The conversation's bounds; the backend holds the same and refuses past them. */
export const FOLLOW_UPS_MAX = 20;
export const CONVERSATION_BYTES_MAX = 200 * 1024;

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
  return { run: null, thread: [], text: "", sources: [], notes: [], done: false, ms: 0, error: null, clean: "" };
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
  const options: RunOptions = {
    tone: textOrNull(o.tone),
    style: textOrNull(o.style),
    direction: textOrNull(o.direction),
    context: textOrNull(o.context),
  };
  // Only a typed instruction's run has one; "again" sends it back.
  if (typeof o.instruction === "string" && o.instruction !== "") options.instruction = o.instruction;
  return options;
}

// Only our own encodings, as base64: nothing else may become an image source.
const PICTURE_URL = /^data:image\/(png|jpeg);base64,[A-Za-z0-9+/]+={0,2}$/;

function readPicture(value: unknown): string | undefined {
  return typeof value === "string" && PICTURE_URL.test(value) ? value : undefined;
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
    ...(payload.kept === true ? { kept: true, continues: payload.continues === true } : {}),
    ...(readPicture(payload.picture) ? { picture: readPicture(payload.picture) } : {}),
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
  if (!state.run || !isObject(payload)) return false;
  if (name === "run:follow") {
    if (payload.thread !== state.run.runId || typeof payload.runId !== "number") return false;
    if (typeof payload.question !== "string") return false;
    state.thread.push({
      runId: payload.runId,
      question: payload.question,
      text: "",
      notes: [],
      done: false,
      ms: 0,
      error: null,
    });
    return true;
  }
  if (payload.runId !== state.run.runId) {
    const turn = state.thread.find((t) => t.runId === payload.runId);
    return turn ? applyToTurn(turn, name, payload) : false;
  }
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

function readMs(ms: unknown): number {
  return typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? ms : 0;
}

/** A follow-up's answer: Markdown, with its notes, its time or its error. */
function applyToTurn(turn: Turn, name: string, payload: Obj): boolean {
  switch (name) {
    case "run:text":
      if (typeof payload.chunk !== "string") return false;
      turn.text += payload.chunk;
      return true;
    case "run:note":
      if (typeof payload.message !== "string") return false;
      turn.notes.push(payload.message);
      return true;
    case "run:done":
      turn.done = true;
      turn.ms = readMs(payload.ms);
      return true;
    case "run:error":
      turn.error = { kind: text(payload.kind), title: text(payload.title), message: text(payload.message) };
      turn.done = true;
      return true;
    default:
      // Sources of a follow-up are not listed: the first answer's stay.
      return false;
  }
}

/** The run the window is waiting on: the newest follow-up while it runs, else the shown run. */
export function runningId(state: ResultState): number | null {
  const last = state.thread[state.thread.length - 1];
  if (last && !last.done) return last.runId;
  return state.run && !state.done ? state.run.runId : null;
}

/** UTF-8 bytes, as the backend counts the conversation. */
function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Whether one more question would still fit the conversation's bounds. */
export function threadHasRoom(state: ResultState): boolean {
  const answered = state.thread.filter((t) => t.done && !t.error);
  if (answered.length >= FOLLOW_UPS_MAX) return false;
  let bytes = utf8Bytes(state.run?.original ?? "") + utf8Bytes(state.text);
  for (const t of answered) bytes += utf8Bytes(t.question) + utf8Bytes(t.text);
  return bytes < CONVERSATION_BYTES_MAX;
}

/** Seconds with one decimal and a decimal comma, as the time figure shows them. */
export function formatSeconds(ms: number): string {
  const seconds = Number.isFinite(ms) && ms > 0 ? ms / 1000 : 0;
  return seconds.toFixed(1).replace(".", ",");
}
