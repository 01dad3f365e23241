// Where the keyboard is when a view opens: on the control the window is for,
// so a user who cannot see or point starts where the work is. The walk of
// Tab and Shift+Tab through every state runs in Chromium (tests/ui/keyboard.mjs).

import { afterEach, expect, it } from "vitest";
import { defaultSettings, installFakeBridge } from "./fake-bridge";
import { mountMenu } from "../src/menu";
import { mountSettings } from "../src/settings";
import { mountHistory } from "../src/history";
import { FOCUS_DELAY_MS, mountOnboarding } from "../src/onboarding";

const wait = (ms = 0) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const app = () => {
  document.body.innerHTML = '<div id="app"></div>';
  return document.getElementById("app")!;
};
const focused = () => {
  const el = document.activeElement as HTMLElement | null;
  return el ? `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? el.getAttribute("placeholder") ?? el.textContent}` : "";
};

let cleanup: () => void = () => {};
afterEach(() => {
  cleanup();
  cleanup = () => {};
});

it.each<[string, () => Promise<void>, string]>([
  [
    "the menu: its selected mode",
    async () => {
      installFakeBridge({ get_settings: () => defaultSettings() });
      cleanup = mountMenu(app());
    },
    "button 1SantraukaTrumpai, su svarbiausiais punktais",
  ],
  [
    "the settings: the tab shown",
    async () => {
      installFakeBridge({});
      cleanup = await mountSettings(app());
    },
    "button Režimai",
  ],
  [
    "the history: its search field",
    async () => {
      installFakeBridge({ list_history: () => [] });
      cleanup = mountHistory(app());
    },
    "input Ieškoti istorijoje…",
  ],
  [
    "the onboarding's first step: its button",
    async () => {
      installFakeBridge({});
      await mountOnboarding(app());
    },
    "button Pradėti →",
  ],
])("%s", async (_view, open, expected) => {
  await open();
  await wait();
  await wait();
  expect(focused()).toBe(expected);
});

it("each onboarding step takes the keyboard to what it is for", async () => {
  installFakeBridge({ set_api_key: () => null });
  await mountOnboarding(app());
  document.querySelector<HTMLElement>(".foot .fab")!.click();
  await wait(FOCUS_DELAY_MS + 10);
  expect(focused()).toBe("input Įklijuok raktą čia");
});
