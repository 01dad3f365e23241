import { describe, expect, it } from "vitest";
import { askDesktop, showHotkey } from "../src/platform";
import { installFakeBridge } from "./fake-bridge";

describe("the desktop's words", () => {
  it.each([
    ["Win+A", "linux", "Super+A"],
    ["Ctrl+Shift+Alt+Win+F13", "linux", "Ctrl+Shift+Alt+Super+F13"],
    ["Ctrl+Space", "linux", "Ctrl+Space"],
    // Only a modifier is renamed; a hand-edited file's odd last part stays as written.
    ["Ctrl+Win", "linux", "Ctrl+Win"],
    ["Win+A", "windows", "Win+A"],
  ] as const)("%s on %s reads %s", (stored, desktop, shown) => {
    expect(showHotkey(stored, desktop)).toBe(shown);
  });

  it.each([
    ["linux", "linux"],
    ["windows", "windows"],
    [null, "windows"],
    [42, "windows"],
  ])("the backend's answer %s means %s", async (answer, desktop) => {
    installFakeBridge({ platform: () => answer });
    expect(await askDesktop()).toBe(desktop);
  });

  it("a backend that rejects the question gets the Windows words", async () => {
    installFakeBridge({
      platform: () => {
        throw "unknown command: platform";
      },
    });
    expect(await askDesktop()).toBe("windows");
  });
});
