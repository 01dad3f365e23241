// A stand-in for the native bridge, used by the unit tests (jsdom) and by the
// screenshot harness (bundled into the page). It records every command and
// lets a test emit backend events.

export type CommandHandler = (args: Record<string, unknown>) => unknown;
type EventHandler = (payload: unknown) => void;

export const MODES = [
  { id: "santrauka", name: "Santrauka", output: "markdown" },
  { id: "vienu_sakiniu", name: "Vienu sakiniu", output: "plain" },
  { id: "faktu_patikra", name: "Faktų patikra", output: "markdown" },
  { id: "laisko_analize", name: "Laiško analizė", output: "json" },
  { id: "atsakymas", name: "Atsakymas į laišką", output: "plain" },
  { id: "scam", name: "Ar tai SCAM'as?", output: "json" },
  { id: "paaiskink", name: "Paaiškink paprastai", output: "markdown" },
  { id: "istaisyti", name: "Ištaisyti", output: "plain" },
  { id: "perrasyti", name: "Perrašyti", output: "plain" },
  { id: "vertimas", name: "Vertimas", output: "plain" },
] as const;

const DEFAULT_DIGITS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"];

export function defaultSettings() {
  const modes: Record<string, { enabled: boolean; hotkey: string | null; place: "window" | "inline"; review?: boolean }> = {};
  MODES.forEach((mode, i) => {
    modes[mode.id] = { enabled: true, hotkey: `Ctrl+Shift+${DEFAULT_DIGITS[i]}`, place: "window" };
  });
  return {
    modes,
    menu_hotkey: "Ctrl+Space",
    answer_language: "lt" as "lt" | "as_text",
    model: "gemini-3.5-flash-lite",
    start_with_windows: true,
    theme: "light" as "light" | "dark",
    onboarded: false,
  };
}

const DEFAULTS: Record<string, CommandHandler> = {
  get_settings: () => defaultSettings(),
  list_modes: () => MODES.map((mode) => ({ ...mode })),
  list_models: () => [],
  save_settings: () => [],
  has_api_key: () => false,
  key_hint: () => null,
  paste_result: () => true,
  app_version: () => "0.1.0",
  has_tray: () => true,
  has_global_hotkeys: () => true,
  reaches_all_programs: () => true,
  reads_selection_without_keys: () => false,
  history_status: () => ({ state: "on", set_aside: null }),
  list_history: () => [],
};

export interface FakeBridge {
  /** Every command in call order: [command name, arguments]. */
  calls: [string, Record<string, unknown>][];
  emit(name: string, payload: unknown): void;
  setHandler(cmd: string, fn: CommandHandler): void;
  /** The commands called so far with this name, their arguments in order. */
  callsOf(cmd: string): Record<string, unknown>[];
  listenerCount(name: string): number;
}

/** Installs the fake as the page's bridge and returns its controls. */
export function installFakeBridge(handlers: Record<string, CommandHandler> = {}): FakeBridge {
  const table: Record<string, CommandHandler> = { ...DEFAULTS, ...handlers };
  const calls: [string, Record<string, unknown>][] = [];
  const listeners = new Map<string, Map<number, EventHandler>>();
  let nextId = 1;

  const transport = {
    invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
      calls.push([cmd, args]);
      const handler = table[cmd];
      if (!handler) return Promise.resolve(null);
      try {
        return Promise.resolve(handler(args));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
    listen(name: string, handler: EventHandler): number {
      const id = nextId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name)!.set(id, handler);
      return id;
    },
    unlisten(name: string, id: number): void {
      listeners.get(name)?.delete(id);
    },
  };
  (globalThis as Record<string, unknown>).__pelkoraFakeBridge = transport;

  return {
    calls,
    emit(name, payload) {
      for (const handler of [...(listeners.get(name)?.values() ?? [])]) handler(payload);
    },
    setHandler(cmd, fn) {
      table[cmd] = fn;
    },
    callsOf(cmd) {
      return calls.filter(([name]) => name === cmd).map(([, args]) => args);
    },
    listenerCount(name) {
      return listeners.get(name)?.size ?? 0;
    },
  };
}
