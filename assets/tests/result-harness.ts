// Mounts the real result view against the fake bridge, with animation
// frames, the clock and the interval under the test's control.

import { mountResult } from "../src/result/view";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

export const RUN_ID = 42;

const NAMES: Record<string, [string, string]> = {
  santrauka: ["Santrauka", "markdown"],
  vienu_sakiniu: ["Vienu sakiniu", "plain"],
  faktu_patikra: ["Faktų patikra", "markdown"],
  laisko_analize: ["Laiško analizė", "json"],
  atsakymas: ["Atsakymas į laišką", "plain"],
  scam: ["Ar tai SCAM'as?", "json"],
  paaiskink: ["Paaiškink paprastai", "markdown"],
  istaisyti: ["Ištaisyti", "plain"],
  perrasyti: ["Perrašyti", "plain"],
  vertimas: ["Vertimas", "plain"],
};

export function runInfo(mode: string, extra: Record<string, unknown> = {}) {
  const [name, output] = NAMES[mode] ?? [mode, "plain"];
  return {
    runId: RUN_ID,
    mode,
    name,
    hotkey: "Ctrl+Shift+1",
    original: "",
    output,
    options: { tone: null, style: null, direction: null, context: null },
    ...extra,
  };
}

export interface Mounted {
  app: HTMLElement;
  fake: FakeBridge;
  /** Runs queued animation frames (and the ones they queue) after pending promises. */
  flush(): Promise<void>;
  pendingFrames(): number;
  renders(): number;
  advance(ms: number): void;
  tick(): void;
  clockRunning(): boolean;
  emit(name: string, payload: unknown): void;
  text(chunk: string, runId?: number): void;
  done(ms?: number): void;
  unmount(): void;
  content(): HTMLElement | null;
  footTexts(): string[];
  /** The argument objects of one command's calls. */
  calls(cmd: string): Record<string, unknown>[];
}

type Handler = (args: Record<string, unknown>, fake: FakeBridge) => unknown;

export async function mount(ready: unknown = null, handlers: Record<string, Handler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById("app")!;
  const fake = installFakeBridge({ result_ready: () => ready });
  for (const [cmd, fn] of Object.entries(handlers)) fake.setHandler(cmd, (args) => fn(args, fake));
  const frames: (() => void)[] = [];
  let now = 1000;
  let clock: (() => void) | null = null;
  let renderCount = 0;
  const replace = app.replaceChildren.bind(app);
  app.replaceChildren = (...nodes: (string | Node)[]) => {
    renderCount++;
    replace(...nodes);
  };

  const unmount = mountResult(app, {
    frame: (cb) => frames.push(cb),
    now: () => now,
    every: (_ms, cb) => {
      clock = cb;
      return () => {
        clock = null;
      };
    },
    fit: () => {},
  });

  const m: Mounted = {
    app,
    fake,
    async flush() {
      await new Promise((resolve) => setTimeout(resolve, 0));
      for (let guard = 0; frames.length && guard < 100; guard++) frames.shift()!();
    },
    pendingFrames: () => frames.length,
    renders: () => renderCount,
    advance(ms) {
      now += ms;
    },
    tick() {
      clock?.();
    },
    clockRunning: () => clock !== null,
    emit: (name, payload) => fake.emit(name, payload),
    text(chunk, runId = RUN_ID) {
      fake.emit("run:text", { chunk, runId });
    },
    done(ms = 1500) {
      fake.emit("run:done", { ms, runId: RUN_ID });
    },
    unmount,
    content: () => app.querySelector(".content"),
    footTexts: () => [...app.querySelectorAll(".foot button")].map((b) => b.textContent ?? ""),
    calls: (cmd) => fake.callsOf(cmd),
  };
  await m.flush();
  return m;
}

/** Mounts, starts a run of `mode` live, streams `answer` and finishes it. */
export async function finished(mode: string, answer: string, extra: Record<string, unknown> = {}) {
  const m = await mount();
  m.emit("run:start", runInfo(mode, extra));
  m.text(answer);
  m.done();
  await m.flush();
  return m;
}
