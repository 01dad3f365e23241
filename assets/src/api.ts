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
}

export interface ReadyReply {
  start: RunInfo;
  events: [string, unknown][];
}

export interface ModeSettings {
  enabled: boolean;
  hotkey: string | null;
  place: "window" | "inline";
}

/** Where answers come from; absent or "gemini" is Gemini. */
export interface ProviderChoice {
  kind: "gemini" | "openai_compatible";
  base_url?: string;
  model?: string;
}

/** A local server the settings offer, and whether it answered when asked. */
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
  answer_language: "lt" | "as_text";
  model: string;
  start_with_windows: boolean;
  theme: "light" | "dark";
  onboarded: boolean;
  provider?: ProviderChoice;
  /** Absent when the user has none. */
  own_modes?: OwnMode[];
  /** The typed instructions, newest first; absent when there are none. */
  recent_instructions?: string[];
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
  resultReady: () => call<ReadyReply | null>("result_ready"),
  fitHeight: (height: number) => call<null>("fit_height", { height }),
  getSettings: () => call<Settings>("get_settings"),
  saveSettings: (settings: Settings) => call<HotkeyFailure[]>("save_settings", { settings }),
  listModes: () => call<ModeEntry[]>("list_modes"),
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
  setServerKey: (base_url: string, key: string) => call<null>("set_server_key", { base_url, key }),
  finishOnboarding: () => call<null>("finish_onboarding"),
  appVersion: () => call<string>("app_version"),
  hasTray: () => call<boolean>("has_tray"),
  hasGlobalHotkeys: () => call<boolean>("has_global_hotkeys"),
  reachesAllPrograms: () => call<boolean>("reaches_all_programs"),
  readsSelectionWithoutKeys: () => call<boolean>("reads_selection_without_keys"),
  quitApp: () => call<null>("quit_app"),
  platform: () => call<string>("platform"),
};

export type Api = typeof api;
