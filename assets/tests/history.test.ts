import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type CommandHandler, type FakeBridge } from "./fake-bridge";
import { endingBadge, formatWhen, mountHistory, UNDO_MS } from "../src/history";
import type { HistorySummary } from "../src/api";
import { viewFromSearch } from "../src/main";
import { mount as mountResultView, runInfo } from "./result-harness";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const flushFake = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
};

let bridge: FakeBridge;
let unmount: () => void = () => {};

const NOW = new Date(2027, 0, 4, 22, 10).getTime();

function entry(id: number, over: Partial<HistorySummary> = {}): HistorySummary {
  return {
    id,
    at_ms: NOW - id * 60_000,
    mode: "santrauka",
    mode_name: "Santrauka",
    instruction: "",
    ending: "done",
    pasted: false,
    selection: `Pažymėtas tekstas ${id}`,
    answer: `Atsakymas ${id}`,
    ...over,
  };
}

/** A store the fake answers from: search by words of the selection or the answer. */
function storeOf(rows: HistorySummary[]): Record<string, CommandHandler> {
  return {
    list_history: ({ search }) =>
      rows.filter((r) =>
        String(search)
          .toLowerCase()
          .split(/\s+/)
          .filter(Boolean)
          .every((w) => (r.selection + " " + r.answer).toLowerCase().includes(w)),
      ),
    history_entry: ({ id }) => ({ ...rows.find((r) => r.id === id), answer: `Visas atsakymas ${id}` }),
    remove_history_entry: ({ id }) => {
      rows = rows.filter((r) => r.id !== id);
      return null;
    },
    open_history_entry: () => true,
  };
}

async function mount(handlers: Record<string, CommandHandler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge(handlers);
  unmount = mountHistory(document.getElementById("app")!);
  await flush();
}

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const shownIds = () => $$(".hist-row").map((r) => Number(r.dataset.id));
const press = (target: Element, key: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
};
const type = async (text: string) => {
  const input = $<HTMLInputElement>(".hist-search input")!;
  input.value = text;
  input.dispatchEvent(new Event("input"));
  await flush();
};

describe("history view", () => {
  it("lists the kept answers newest first with time, mode and first lines, the search focused", async () => {
    await mount(storeOf([entry(1), entry(2, { instruction: "Paversk eilėraščiu", ending: "cut_off", pasted: true })]));
    expect($(".head .chip")?.textContent).toBe("Istorija");
    expect(document.activeElement).toBe($(".hist-search input"));
    expect(shownIds()).toEqual([1, 2]);
    const [first, second] = $$(".hist-row");
    expect(first.querySelector(".hist-mode")?.textContent).toBe("Santrauka");
    expect(first.querySelector(".hist-sel")?.textContent).toBe("Pažymėtas tekstas 1");
    expect(first.querySelector(".hist-ans")?.textContent).toBe("Atsakymas 1");
    expect(second.querySelector(".hist-mode")?.textContent).toBe("Paversk eilėraščiu");
    expect([...second.querySelectorAll(".hist-badge")].map((b) => b.textContent)).toEqual(["nepilnas", "įklijuota"]);
  });

  it("a conversation's line says how many follow-ups it went on with, in Lithuanian's number forms", async () => {
    await mount(storeOf([entry(1, { turns: 1 }), entry(2, { turns: 3 }), entry(3, { turns: 11 }), entry(4, { turns: 21 }), entry(5)]));
    const badges = $$(".hist-row").map((row) => [...row.querySelectorAll(".hist-badge")].map((b) => b.textContent));
    expect(badges).toEqual([["+1 klausimas"], ["+3 klausimai"], ["+11 klausimų"], ["+21 klausimas"], []]);
  });

  it("searches as the user types, and only the newest answer is drawn", async () => {
    const late: ((rows: unknown) => void)[] = [];
    let calls = 0;
    await mount({
      list_history: ({ search }) => {
        calls++;
        if (search === "sen") return new Promise((resolve) => late.push(resolve));
        return search === "" ? [entry(1), entry(2)] : [entry(2)];
      },
    });
    await type("sen");
    await type("senas");
    expect(shownIds()).toEqual([2]);
    // The slower answer to the older question comes last and is dropped.
    late[0]([entry(1), entry(2)]);
    await flush();
    expect(shownIds()).toEqual([2]);
    expect(calls).toBe(3);
    expect(bridge.callsOf("list_history").map((a) => a.search)).toEqual(["", "sen", "senas"]);
  });

  it("says when there is nothing yet, nothing found, or the history is off", async () => {
    await mount(storeOf([]));
    expect($(".hist-empty")?.textContent).toBe("Istorija tuščia – čia atsiras gauti atsakymai.");
    await type("ąžuolas");
    expect($(".hist-empty")?.textContent).toBe("Nieko nerasta.");
    unmount();
    await mount({ ...storeOf([entry(1)]), history_status: () => ({ state: "off", set_aside: null }) });
    expect($(".hist-empty")?.textContent).toContain("Istorija išjungta");
    expect(shownIds()).toEqual([]);
    $<HTMLButtonElement>(".hist-empty button")!.click();
    expect(bridge.callsOf("open_settings")).toHaveLength(1);
  });

  it("opens an entry by click or Enter and moves between entries with the arrows", async () => {
    await mount(storeOf([entry(1), entry(2), entry(3)]));
    const input = $(".hist-search input")!;
    press(input, "ArrowDown");
    const opens = $$<HTMLButtonElement>(".hist-open");
    expect(document.activeElement).toBe(opens[0]);
    press(opens[0], "ArrowDown");
    expect(document.activeElement).toBe(opens[1]);
    press(opens[1], "ArrowUp");
    press(opens[0], "ArrowUp");
    expect(document.activeElement).toBe(input);
    // A focused button's Enter is its click.
    opens[1].click();
    expect(bridge.callsOf("open_history_entry")).toEqual([{ id: 2 }]);
  });

  it("copies the whole answer, not its first line", async () => {
    await mount(storeOf([entry(1)]));
    const copy = $<HTMLButtonElement>(".hist-copy")!;
    expect(copy.textContent).toBe("Kopijuoti");
    copy.click();
    await flush();
    await flush();
    expect(bridge.callsOf("copy_result")).toEqual([{ text: "Visas atsakymas 1" }]);
    expect(copy.textContent).toBe("Nukopijuota");
  });

  it("removes with Delete, can take it back for a while, then removes for good", async () => {
    await mount(storeOf([entry(1), entry(2), entry(3)]));
    vi.useFakeTimers();
    const opens = $$<HTMLButtonElement>(".hist-open");
    opens[1].focus();
    expect(press(opens[1], "Delete").defaultPrevented).toBe(true);
    expect(shownIds()).toEqual([1, 3]);
    expect(document.activeElement?.closest(".hist-row")?.getAttribute("data-id")).toBe("3");
    expect($(".hist-undo span")?.textContent).toBe("Įrašas pašalintas.");
    $<HTMLButtonElement>(".hist-undo button")!.click();
    expect(shownIds()).toEqual([1, 2, 3]);
    expect($(".hist-undo")?.children).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(UNDO_MS + 100);
    expect(bridge.callsOf("remove_history_entry")).toHaveLength(0);

    $$<HTMLButtonElement>(".hist-del")[0].click();
    await vi.advanceTimersByTimeAsync(UNDO_MS - 100);
    expect(bridge.callsOf("remove_history_entry")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(200);
    await flushFake();
    expect(bridge.callsOf("remove_history_entry")).toEqual([{ id: 1 }]);
    expect(shownIds()).toEqual([2, 3]);
  });

  it("a second removal settles the first at once, and closing settles a pending one", async () => {
    await mount(storeOf([entry(1), entry(2), entry(3)]));
    $$<HTMLButtonElement>(".hist-del")[0].click();
    $$<HTMLButtonElement>(".hist-del")[0].click();
    expect(bridge.callsOf("remove_history_entry")).toEqual([{ id: 1 }]);
    press(document.body, "Escape");
    expect(bridge.callsOf("remove_history_entry")).toEqual([{ id: 1 }, { id: 2 }]);
    expect(bridge.callsOf("close_window")).toHaveLength(1);
  });

  it("shows what was kept meanwhile when the window comes back", async () => {
    let rows = [entry(2)];
    await mount({ list_history: () => rows });
    expect(shownIds()).toEqual([2]);
    rows = [entry(1), entry(2)];
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(shownIds()).toEqual([1, 2]);
  });

  it("shows times in words for today and yesterday", () => {
    const now = new Date(2027, 0, 4, 22, 10);
    expect(formatWhen(new Date(2027, 0, 4, 9, 5).getTime(), now)).toBe("Šiandien 09:05");
    expect(formatWhen(new Date(2027, 0, 3, 23, 59).getTime(), now)).toBe("Vakar 23:59");
    expect(formatWhen(new Date(2026, 11, 31, 8, 0).getTime(), now)).toBe("2026-12-31 08:00");
    expect(endingBadge("done")).toBeNull();
    expect(endingBadge("quota")).toBe("klaida");
  });

  it("is the page of the window labelled history, and the result window's header opens it", async () => {
    expect(viewFromSearch("?view=history")).toBe("history");
    const m = await mountResultView({ start: runInfo("santrauka"), events: [["run:done", { ms: 5, runId: 42 }]] });
    await m.flush();
    const heads = [...m.app.querySelectorAll(".head > *")].map((e) => e.className);
    expect(heads).toEqual(["logo", "hist-link", "chip", "x"]);
    m.app.querySelector<HTMLButtonElement>(".hist-link")!.click();
    expect(m.fake.callsOf("open_history")).toHaveLength(1);
    m.unmount();
  });
});
