// Page start-up: choose the view from ?view=, apply the theme, mount.
// The result view is part of this module so the popup fills without a
// further load; the other views come on demand.

import { api } from "./api";
import { installBridge } from "./bridge";
import { mountResult } from "./result/view";

export { mountResult };

export type ViewName = "result" | "menu" | "settings" | "onboarding" | "history";

export function viewFromSearch(search: string): ViewName {
  const view = new URLSearchParams(search).get("view");
  if (view === "menu" || view === "settings" || view === "onboarding" || view === "history") return view;
  return "result";
}

async function applyTheme(root: HTMLElement): Promise<void> {
  try {
    const settings = await api.getSettings();
    root.classList.toggle("dark", settings?.theme === "dark");
  } catch {
    // Light stays.
  }
}

async function mountView(view: ViewName, app: HTMLElement): Promise<void> {
  switch (view) {
    case "menu":
      (await import("./menu")).mountMenu(app);
      return;
    case "settings":
      (await import("./settings")).mountSettings(app);
      return;
    case "onboarding":
      (await import("./onboarding")).mountOnboarding(app);
      return;
    case "history":
      (await import("./history")).mountHistory(app);
      return;
    case "result":
      mountResult(app);
      return;
  }
}

export async function startApp(search: string, app: HTMLElement): Promise<void> {
  installBridge(app.ownerDocument);
  await applyTheme(app.ownerDocument.documentElement);
  await mountView(viewFromSearch(search), app);
}

const appRoot = typeof document === "undefined" ? null : document.getElementById("app");
if (appRoot) {
  startApp(location.search, appRoot).catch((error: unknown) => console.error(error));
}
