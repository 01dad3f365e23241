// The history's lines on the settings' general tab: the switch, how long and
// how many, what the backend says about the file, and clearing with a
// question first.
import { api } from "./api";
import type { HistoryStatus, Settings } from "./api";
import { el } from "./shell";
import { strings } from "./strings";

export const HISTORY_DAYS: [string, string][] = [
  ["7", strings.historyDays(7)],
  ["30", strings.historyDays(30)],
  ["90", strings.historyDays(90)],
  ["forever", strings.historyForever],
];
export const HISTORY_MAX_CHOICES = [100, 500, 1000, 5000, 10000];

export interface HistoryControls {
  settings: Settings;
  toggle(on: boolean, flip: () => void, label?: string): HTMLElement;
  segment(pairs: [string, string][], current: string, set: (v: string) => void): HTMLElement;
  line(label: string, hint: string | null, control: Node | null): HTMLElement;
  render(): void;
}

export interface HistorySection {
  draw(pane: HTMLElement): void;
}

/** The record's values, or their defaults where the record has none. */
export function historyOf(s: Settings): { keep: boolean; days: number | null; max: number } {
  const days = s.history_days === null ? null : typeof s.history_days === "number" ? s.history_days : 30;
  const max = typeof s.history_max_entries === "number" ? s.history_max_entries : 1000;
  return { keep: s.history !== false, days, max };
}

/** The note under the lines, or null when there is nothing to say. */
export function statusNote(status: HistoryStatus | null): string | null {
  if (!status) return null;
  if (status.state === "newer") return strings.historyNewer;
  if (typeof status.set_aside === "string") return strings.historySetAside(status.set_aside);
  if (status.state === "unavailable") return strings.historyUnavailable;
  return null;
}

export function historySection(c: HistoryControls): HistorySection {
  let status: HistoryStatus | null = null;
  let asking = false;
  let message = "";
  let good = true;
  const ignore = () => {};
  // What is on file: switching off takes the file away only once saved.
  const keptOnFile = historyOf(c.settings).keep;

  // Drawn again only when there is something to say: the page is not
  // redrawn under the user's pointer for nothing.
  const ask = () =>
    api.historyStatus().then((answer) => {
      const before = statusNote(status);
      status = answer;
      if (statusNote(status) !== before) c.render();
    }, ignore);
  void ask();

  function clear(): void {
    asking = false;
    api.clearHistory().then(
      () => {
        message = strings.historyCleared;
        good = true;
        c.render();
        // A newer version's file, or one set aside, is gone with it.
        void ask();
      },
      (e) => {
        message = typeof e === "string" ? e : String(e);
        good = false;
        c.render();
      },
    );
  }

  function draw(pane: HTMLElement): void {
    // Where no history can be kept, the switch would promise what is not there.
    if (status?.state === "unavailable" && typeof status.set_aside !== "string") {
      pane.append(c.line(strings.historyKeep, strings.historyUnavailable, null));
      return;
    }
    const h = historyOf(c.settings);
    pane.append(
      c.line(
        strings.historyKeep,
        h.keep || !keptOnFile ? strings.historyKeepHint : strings.historyOffHint,
        c.toggle(h.keep, () => {
          c.settings.history = !h.keep;
        }),
      ),
    );
    if (h.keep) {
      pane.append(
        c.line(
          strings.historyHowLong,
          null,
          c.segment(HISTORY_DAYS, h.days === null ? "forever" : String(h.days), (v) => {
            c.settings.history_days = v === "forever" ? null : Number(v);
          }),
        ),
      );
      const select = el("select", "field");
      select.style.width = "120px";
      select.setAttribute("aria-label", strings.historyMax);
      const choices = HISTORY_MAX_CHOICES.includes(h.max)
        ? HISTORY_MAX_CHOICES
        : [...HISTORY_MAX_CHOICES, h.max].sort((a, b) => a - b);
      for (const n of choices) {
        const option = el("option", "", String(n));
        option.value = String(n);
        option.selected = n === h.max;
        select.append(option);
      }
      select.addEventListener("change", () => {
        c.settings.history_max_entries = Number(select.value);
      });
      pane.append(c.line(strings.historyMax, null, select));
    }
    const note = statusNote(status);
    if (note !== null) pane.append(el("div", "note", note));

    const foot = el("div", "history-clear");
    if (asking) {
      foot.append(el("span", "", strings.historyClearAsk));
      const yes = el("button", "lnk on", strings.historyClearYes);
      yes.addEventListener("click", clear);
      const no = el("button", "lnk", strings.cancel);
      no.addEventListener("click", () => {
        asking = false;
        c.render();
      });
      foot.append(yes, no);
    } else {
      const b = el("button", "lnk", strings.historyClear);
      b.addEventListener("click", () => {
        asking = true;
        message = "";
        c.render();
      });
      foot.append(b);
      if (message !== "") {
        const said = el("span", good ? "msg ok" : "msg bad", message);
        said.setAttribute("role", good ? "status" : "alert");
        foot.append(said);
      }
    }
    pane.append(foot);
  }

  return { draw };
}
