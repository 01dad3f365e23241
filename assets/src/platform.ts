// The desktop the backend runs on, and the words that differ with it. The
// stored settings always keep the one form ("Win+…", start_with_windows) so a
// file moves between desktops unchanged; only what is shown follows the desktop.
import { api } from "./api";
import { strings } from "./strings";

export type Desktop = "linux" | "windows";

/** The backend's desktop; a backend that cannot say gets the Windows words. */
export async function askDesktop(): Promise<Desktop> {
  try {
    return (await api.platform()) === "linux" ? "linux" : "windows";
  } catch {
    return "windows";
  }
}

/** A stored hotkey text as this desktop names its keys: the logo key is "Super" on Linux. */
export function showHotkey(hotkey: string, desktop: Desktop): string {
  if (desktop !== "linux") return hotkey;
  const parts = hotkey.split("+");
  // The last part is the key itself; only modifiers are renamed.
  return parts.map((p, i) => (i < parts.length - 1 && p === "Win" ? strings.superKey : p)).join("+");
}

export function startWithSystemLabel(desktop: Desktop): string {
  return desktop === "linux" ? strings.startWithSystem : strings.startWithWindows;
}
