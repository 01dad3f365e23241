import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings, installFakeBridge, type CommandHandler, type FakeBridge } from "./fake-bridge";
import { mountSettings } from "../src/settings";
import { historyOf, statusNote } from "../src/history-settings";
import type { Settings } from "../src/api";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let bridge: FakeBridge;
let unmount: () => void = () => {};

async function mountGeneral(handlers: Record<string, CommandHandler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge(handlers);
  unmount = await mountSettings(document.getElementById("app")!);
  await flush();
  byText(".tabs button", "Bendri").click();
  await flush();
}

afterEach(() => unmount());

const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => {
  const found = $$(sel).find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${sel} with ${text}`);
  return found;
};
const lineOf = (label: string) => $$(".line").find((l) => l.firstChild?.firstChild?.textContent === label);

async function save(): Promise<Settings> {
  byText(".fab", "Išsaugoti").click();
  await flush();
  const sent = bridge.callsOf("save_settings");
  return sent[sent.length - 1].settings as Settings;
}

describe("history on the general tab", () => {
  it("is on for 30 days and 1,000 entries when the record says nothing", async () => {
    await mountGeneral();
    const keep = lineOf("Saugoti atsakymų istoriją")!;
    expect(keep.querySelector(".tog")?.getAttribute("aria-checked")).toBe("true");
    expect(keep.querySelector("small")?.textContent).toBe("Atsakymai laikomi tik šiame kompiuteryje");
    expect(lineOf("Kiek laiko laikyti")!.querySelector(".seg .on")?.textContent).toBe("30 d.");
    expect(lineOf("Daugiausia įrašų")!.querySelector("select")!.value).toBe("1000");
    expect(historyOf({} as Settings)).toEqual({ keep: true, days: 30, max: 1000 });
  });

  it("saves the switch, the days (until removed is null) and the number", async () => {
    await mountGeneral();
    byText(".seg button", "Kol ištrinsiu").click();
    const select = lineOf("Daugiausia įrašų")!.querySelector("select")!;
    select.value = "5000";
    select.dispatchEvent(new Event("change"));
    let sent = await save();
    expect(sent.history_days).toBeNull();
    expect(sent.history_max_entries).toBe(5000);

    lineOf("Saugoti atsakymų istoriją")!.querySelector<HTMLElement>(".tog")!.click();
    // Off: the other lines go, and the hint says saving removes the history.
    expect(lineOf("Kiek laiko laikyti")).toBeUndefined();
    expect(lineOf("Saugoti atsakymų istoriją")!.querySelector("small")?.textContent).toBe(
      "Išsaugojus istorija bus ištrinta",
    );
    sent = await save();
    expect(sent.history).toBe(false);
  });

  it("keeps a number from the file the list does not offer", async () => {
    await mountGeneral({ get_settings: () => ({ ...defaultSettings(), history_max_entries: 250, history_days: 7 }) });
    const select = lineOf("Daugiausia įrašų")!.querySelector("select")!;
    expect(select.value).toBe("250");
    expect(lineOf("Kiek laiko laikyti")!.querySelector(".seg .on")?.textContent).toBe("7 d.");
  });

  it("asks before clearing, and clears only on yes", async () => {
    await mountGeneral();
    byText(".history-clear button", "Išvalyti istoriją").click();
    expect($$(".history-clear span")[0].textContent).toBe("Ištrinti visus istorijos įrašus?");
    byText(".history-clear button", "Atšaukti").click();
    expect(bridge.callsOf("clear_history")).toHaveLength(0);

    byText(".history-clear button", "Išvalyti istoriją").click();
    byText(".history-clear button", "Taip, išvalyti").click();
    await flush();
    expect(bridge.callsOf("clear_history")).toHaveLength(1);
    expect($$(".history-clear .msg.ok")[0]?.textContent).toBe("Istorija išvalyta");
  });

  it("says when clearing failed", async () => {
    await mountGeneral({
      clear_history: () => {
        throw "Istorijos išvalyti nepavyko.";
      },
    });
    byText(".history-clear button", "Išvalyti istoriją").click();
    byText(".history-clear button", "Taip, išvalyti").click();
    await flush();
    expect($$(".history-clear .msg.bad")[0]?.textContent).toBe("Istorijos išvalyti nepavyko.");
  });

  it("tells of a newer version's file and of a file set aside", async () => {
    await mountGeneral({ history_status: () => ({ state: "newer", set_aside: null }) });
    expect($$(".note").some((n) => n.textContent!.startsWith("Istoriją įrašė naujesnė"))).toBe(true);
    expect(statusNote({ state: "on", set_aside: "/h/history.sqlite3.bad" })).toContain("/h/history.sqlite3.bad");
    expect(statusNote({ state: "on", set_aside: null })).toBeNull();
    expect(statusNote({ state: "unavailable", set_aside: null })).toBe("Istorijos šiame kompiuteryje saugoti nepavyksta.");
  });

  it("offers no switch where no history can be kept", async () => {
    await mountGeneral({ history_status: () => ({ state: "unavailable", set_aside: null }) });
    const keep = lineOf("Saugoti atsakymų istoriją")!;
    expect(keep.querySelector(".tog")).toBeNull();
    expect(keep.querySelector("small")?.textContent).toBe("Istorijos šiame kompiuteryje saugoti nepavyksta.");
    expect(lineOf("Kiek laiko laikyti")).toBeUndefined();
    expect($$(".history-clear")).toHaveLength(0);
  });
});
