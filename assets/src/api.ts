// Typed wrapper over the backend commands. A rejection is always the
// plain error text to show as it is.

import { invoke } from "./bridge";

export type ModeId =
  | "santrauka"
  | "vienu_sakiniu"
  | "faktu_patikra"
  | "laisko_analize"
  | "atsakymas"
  | "scam"
  | "paaiskink"
  | "istaisyti"
  | "perrasyti"
  | "vertimas";

export type OutputKind = "markdown" | "plain" | "json";

export interface RunOptions {
  tone: string | null;
  style: string | null;
  direction: string | null;
  context: string | null;
  /** A typed instruction's run only. */
  instruction?: string | null;
}

export interface RunInfo {
  runId: number;
  mode: string;
  name: string;
  hotkey: string | null;
  original: string;
  output: string;
  options: RunOptions;
  /** The mode is placed to be reviewed: its changes show as soon as it is done. */
  review?: boolean;
  /** Who answers the run ("Gemini" or a server's address and model); "" when none does. */
  server: string;
  /** An answer opened again from the history, not a run. */
  kept?: boolean;
  /** For a kept answer: whether its conversation can go on. */
  continues?: boolean;
  /** A run on a picture: the image sent, as a data: address of a PNG or JPEG. */
  picture?: string;
}

export interface ReadyReply {
  start: RunInfo;
  events: [string, unknown][];
}

export interface ModeSettings {
  enabled: boolean;
  hotkey: string | null;
  place: "window" | "inline";
  /** Proofreading and rewriting: the window shows the changes to take or leave. */
  review?: boolean;
  /** The mode's own server; absent: the settings' provider. */
  provider?: ProviderChoice;
}

/** Where answers come from; absent or "gemini" is Gemini. */
export interface ProviderChoice {
  kind: "gemini" | "openai_compatible";
  base_url?: string;
  model?: string;
}

/** A local server the settings offer, and whether it answered when asked. */
/** What another server's key check could tell. */
export type KeyCheck = "works" | "unchecked" | "not_needed";

export interface ServerPreset {
  name: string;
  base_url: string;
  running: boolean;
}

export interface Settings {
  modes: Record<string, ModeSettings>;
  menu_hotkey: string;
  /** Opens the menu with its instruction field focused; absent or null: none. */
  ask_hotkey?: string | null;
  /** Starts marking a part of the screen; absent or null: none. */
  region_hotkey?: string | null;
  /** Keeps our windows out of other programs' screen captures; absent: off. */
  hide_from_capture?: boolean;
  answer_language: "lt" | "as_text";
  model: string;
  start_with_windows: boolean;
  theme: "light" | "dark";
  onboarded: boolean;
  provider?: ProviderChoice;
  /** Absent when the user has none. */
  own_modes?: OwnMode[];
  /** Ids of deleted own modes, never given to a new one. */
  retired_own_ids?: string[];
  /** Whether answers are kept; how many days (null: until removed); at most how many. */
  history?: boolean;
  history_days?: number | null;
  history_max_entries?: number;
  /** The typed instructions, newest first; absent when there are none. */
  recent_instructions?: string[];
}

/** What the backend says of the history file. */
export interface HistoryStatus {
  state: "on" | "off" | "newer" | "unavailable";
  /** Where a damaged or foreign file was moved, once that happened. */
  set_aside: string | null;
}

/** A line of the history's list. */
export interface HistorySummary {
  id: number;
  at_ms: number;
  mode: string;
  mode_name: string;
  instruction: string;
  ending: string;
  pasted: boolean;
  selection: string;
  answer: string;
  /** Follow-ups kept with it. */
  turns?: number;
}

/** A follow-up kept with its entry. */
export interface HistoryTurn {
  at_ms: number;
  question: string;
  answer: string;
  ending: string;
}

/** One kept answer whole, with how the result window showed it. */
export interface HistoryEntry {
  id: number;
  at_ms: number;
  mode: string;
  mode_name: string;
  instruction: string;
  provider: string;
  model: string;
  selection: string;
  answer: string;
  ending: string;
  pasted: boolean;
  shown: {
    output?: string;
    options?: RunOptions;
    sources?: { title: string; uri: string }[];
    notes?: string[];
    error?: { kind: string; title: string; message: string };
  };
  /** The follow-ups, oldest first. */
  turns?: HistoryTurn[];
}

/** A mode of the user's own; its id stays when it is renamed. */
export interface OwnMode {
  id: string;
  name: string;
  description: string;
  instruction: string;
  place: "window" | "inline";
  hotkey: string | null;
  enabled: boolean;
  /** The mode's own server; absent: the settings' provider. */
  provider?: ProviderChoice;
}

/** [hotkey text as stored, the registration failure's message] */
export type HotkeyFailure = [string, string];

export interface ModeEntry {
  id: string;
  name: string;
  output: OutputKind;
}

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke(cmd, args) as Promise<T>;
}

export const api = {
  rerun: (runId: number, mode: string | null, options: RunOptions) =>
    call<null>("rerun", { runId, mode, options }),
  cancel: (runId: number) => call<null>("cancel", { runId }),
  copyResult: (text: string) => call<null>("copy_result", { text }),
  pasteResult: (text: string) => call<boolean>("paste_result", { text }),
  closeWindow: () => call<null>("close_window"),
  openUrl: (url: string) => call<null>("open_url", { url }),
  openSettings: (instruction?: string) =>
    call<null>("open_settings", instruction === undefined ? {} : { instruction }),
  takeOwnModeDraft: () => call<string | null>("take_own_mode_draft"),
  followUp: (runId: number, question: string) => call<null>("follow_up", { runId, question }),
  /** A field whose text goes to the server got the focus: the program readies a connection. */
  warmUp: () => call<null>("warm_up"),
  resultReady: () => call<ReadyReply | null>("result_ready"),
  fitHeight: (height: number) => call<null>("fit_height", { height }),
  getSettings: () => call<Settings>("get_settings"),
  saveSettings: (settings: Settings) => call<HotkeyFailure[]>("save_settings", { settings }),
  listModes: () => call<ModeEntry[]>("list_modes"),
  /** Whether the menu was opened for a typed instruction (asked once: the answer is used up). */
  menuForAsk: () => call<boolean>("menu_for_ask"),
  listModels: () => call<string[]>("list_models"),
  hasApiKey: () => call<boolean>("has_api_key"),
  keyHint: () => call<string | null>("key_hint"),
  setApiKey: (key: string) => call<null>("set_api_key", { key }),
  deleteApiKey: () => call<null>("delete_api_key"),
  menuPick: (mode: string) => call<null>("menu_pick", { mode }),
  menuAsk: (instruction: string, paste: boolean) => call<null>("menu_ask", { instruction, paste }),
  serverPresets: () => call<ServerPreset[]>("server_presets"),
  listServerModels: (base_url: string) => call<string[]>("list_server_models", { base_url }),
  hasServerKey: (base_url: string) => call<boolean>("has_server_key", { base_url }),
  /** What the check could tell; null once an empty key took the kept one away. */
  setServerKey: (base_url: string, key: string, model: string) =>
    call<KeyCheck | null>("set_server_key", { base_url, key, model }),
  finishOnboarding: () => call<null>("finish_onboarding"),
  appVersion: () => call<string>("app_version"),
  hasTray: () => call<boolean>("has_tray"),
  hasGlobalHotkeys: () => call<boolean>("has_global_hotkeys"),
  reachesAllPrograms: () => call<boolean>("reaches_all_programs"),
  readsSelectionWithoutKeys: () => call<boolean>("reads_selection_without_keys"),
  quitApp: () => call<null>("quit_app"),
  platform: () => call<string>("platform"),
  historyStatus: () => call<HistoryStatus>("history_status"),
  clearHistory: () => call<null>("clear_history"),
  listHistory: (search: string) => call<HistorySummary[]>("list_history", { search }),
  historyEntry: (id: number) => call<HistoryEntry | null>("history_entry", { id }),
  removeHistoryEntry: (id: number) => call<null>("remove_history_entry", { id }),
  openHistory: () => call<null>("open_history"),
  menuRegion: () => call<null>("menu_region"),
  openHistoryEntry: (id: number) => call<boolean>("open_history_entry", { id }),
};

export type Api = typeof api;
