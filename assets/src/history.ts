// The history window: search as you type, the kept answers newest first,
// each opened in the result window, copied or removed (with a moment to
// take the removal back). Everything is reached from the keyboard.
import { api } from "./api";
import type { HistoryStatus, HistorySummary } from "./api";
import { asHeading, el, makeHeader } from "./shell";
import { strings } from "./strings";

/** How long a removed entry can still be brought back. */
export const UNDO_MS = 5000;
/** How long "Nukopijuota" stays on the button. */
const COPIED_MS = 1500;

const pad = (n: number) => String(n).padStart(2, "0");

/** "Šiandien 14:05", "Vakar 09:30" or "2027-01-02 18:00", in the machine's own time. */
export function formatWhen(atMs: number, now: Date = new Date()): string {
  const d = new Date(atMs);
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const day = (x: Date) => `${x.getFullYear()}-${pad(x.getMonth() + 1)}-${pad(x.getDate())}`;
  if (day(d) === day(now)) return `${strings.today} ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (day(d) === day(yesterday)) return `${strings.yesterday} ${time}`;
  return `${day(d)} ${time}`;
}

/** The word shown beside an entry that did not simply end well, or null. */
export function endingBadge(ending: string): string | null {
  if (ending === "done") return null;
  if (ending === "cut_off") return strings.historyCutOff;
  if (ending === "cancelled") return strings.historyCancelled;
  return strings.historyFailed;
}

export function mountHistory(app: HTMLElement): () => void {
  let rows: HistorySummary[] = [];
  let status: HistoryStatus | null = null;
  let search = "";
  let asked = 0;
  let loaded = false;
  let pending: { row: HistorySummary; timer: ReturnType<typeof setTimeout> } | null = null;
  const ignore = () => {};

  const card = el("div", "win hist");
  card.style.height = "calc(100vh - 28px)";
  card.style.display = "flex";
  card.style.flexDirection = "column";
  const header = makeHeader(strings.history);
  const chip = header.querySelector<HTMLElement>(".chip");
  if (chip) asHeading(chip, 1);
  const input = el("input", "field");
  input.type = "search";
  input.placeholder = strings.historySearch;
  input.setAttribute("aria-label", strings.historySearch);
  input.autocomplete = "off";
  input.spellcheck = false;
  const bar = el("div", "hist-search");
  bar.append(input);
  const list = el("div", "pane hist-list");
  list.setAttribute("role", "list");
  list.style.flex = "1";
  list.style.minHeight = "0";
  list.style.maxHeight = "none";
  list.style.overflowY = "auto";
  const undo = el("div", "hist-undo");
  // Kept for the page's life, so that "removed" is heard when it appears.
  undo.setAttribute("role", "status");
  card.append(header, bar, list, undo);
  app.replaceChildren(card);

  /** Asks for the list; only the answer to the newest question is drawn. */
  function refresh(): void {
    const mine = ++asked;
    api.listHistory(search).then(
      (answer) => {
        if (mine !== asked) return;
        rows = Array.isArray(answer) ? answer : [];
        loaded = true;
        drawList();
      },
      () => {
        if (mine !== asked) return;
        rows = [];
        loaded = true;
        drawList();
      },
    );
  }

  function askStatus(): void {
    api.historyStatus().then((answer) => {
      status = answer;
      drawList();
    }, ignore);
  }

  function openButtons(): HTMLButtonElement[] {
    return [...list.querySelectorAll<HTMLButtonElement>(".hist-open")];
  }

  function commitPending(): void {
    if (!pending) return;
    clearTimeout(pending.timer);
    const id = pending.row.id;
    pending = null;
    api.removeHistoryEntry(id).then(refresh, refresh);
    drawUndo();
  }

  function remove(row: HistorySummary, focusIndex: number): void {
    commitPending();
    pending = { row, timer: setTimeout(commitPending, UNDO_MS) };
    drawList();
    drawUndo();
    const buttons = openButtons();
    (buttons[Math.min(focusIndex, buttons.length - 1)] ?? input).focus();
  }

  function takeBack(): void {
    if (!pending) return;
    clearTimeout(pending.timer);
    const id = pending.row.id;
    pending = null;
    drawList();
    drawUndo();
    list.querySelector<HTMLButtonElement>(`.hist-row[data-id="${id}"] .hist-open`)?.focus();
  }

  function copy(row: HistorySummary, button: HTMLButtonElement): void {
    api
      .historyEntry(row.id)
      .then((entry) => (entry ? api.copyResult(entry.answer) : null))
      .then(() => {
        button.textContent = strings.copied;
        setTimeout(() => (button.textContent = strings.copy), COPIED_MS);
      }, ignore);
  }

  function rowElement(row: HistorySummary, index: number): HTMLElement {
    const item = el("div", "hist-row");
    item.setAttribute("role", "listitem");
    item.dataset.id = String(row.id);
    const open = el("button", "hist-open");
    open.type = "button";
    const top = el("span", "hist-top");
    top.append(el("span", "hist-when", formatWhen(row.at_ms)), el("span", "hist-mode", row.instruction || row.mode_name));
    const badge = endingBadge(row.ending);
    if (badge !== null) top.append(el("span", "hist-badge", badge));
    if (row.pasted) top.append(el("span", "hist-badge", strings.historyPasted));
    // A conversation says how far it went on.
    if (row.turns && row.turns > 0) top.append(el("span", "hist-badge", strings.historyTurns(row.turns)));
    open.append(top, el("span", "hist-sel", row.selection), el("span", "hist-ans", row.answer));
    open.addEventListener("click", () => void api.openHistoryEntry(row.id).catch(ignore));
    open.addEventListener("keydown", (e) => {
      const buttons = openButtons();
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const next = index + (e.key === "ArrowDown" ? 1 : -1);
        (next < 0 ? input : (buttons[next] ?? open)).focus();
      } else if (e.key === "Delete") {
        e.preventDefault();
        remove(row, index);
      }
    });
    const copyButton = el("button", "lnk hist-copy", strings.copy);
    copyButton.type = "button";
    copyButton.addEventListener("click", () => copy(row, copyButton));
    const del = el("button", "lnk hist-del", strings.historyRemove);
    del.type = "button";
    del.title = strings.historyRemove + ": Delete";
    del.addEventListener("click", () => remove(row, index));
    const actions = el("span", "hist-actions");
    actions.append(copyButton, del);
    item.append(open, actions);
    return item;
  }

  function drawList(): void {
    list.replaceChildren();
    // A list only while it holds kept answers; its notes are items of it.
    list.removeAttribute("role");
    if (status?.state === "off") {
      const off = el("div", "hist-empty", strings.historyOff);
      const open = el("button", "lnk on", strings.settings);
      open.addEventListener("click", () => void api.openSettings().catch(ignore));
      off.append(" ", open);
      list.append(off);
      return;
    }
    if (status?.state === "newer") list.append(el("div", "note", strings.historyNewer));
    else if (status?.state === "unavailable") list.append(el("div", "note", strings.historyUnavailable));
    const shown = rows.filter((r) => r.id !== pending?.row.id);
    if (loaded && shown.length === 0) {
      const empty = el("div", "hist-empty", search.trim() === "" ? strings.historyEmpty : strings.historyNothingFound);
      // Typed into the search, the count of what was found is heard.
      empty.setAttribute("role", "status");
      list.append(empty);
      return;
    }
    if (shown.length === 0) return;
    list.setAttribute("role", "list");
    list.setAttribute("aria-label", strings.history);
    for (const note of list.querySelectorAll(".note")) note.setAttribute("role", "listitem");
    shown.forEach((row, i) => list.append(rowElement(row, i)));
  }

  function drawUndo(): void {
    undo.replaceChildren();
    if (!pending) return;
    const back = el("button", "lnk on", strings.historyUndo);
    back.type = "button";
    back.addEventListener("click", takeBack);
    undo.append(el("span", "", strings.historyRemoved), back);
  }

  input.addEventListener("input", () => {
    search = input.value;
    refresh();
  });
  input.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      openButtons()[0]?.focus();
    }
  });

  function onKey(e: KeyboardEvent): void {
    if (e.key === "Escape") {
      commitPending();
      api.closeWindow().catch(ignore);
    } else if (e.key === "z" && (e.ctrlKey || e.metaKey) && pending && document.activeElement !== input) {
      e.preventDefault();
      takeBack();
    }
  }

  // The window is hidden, not closed: coming back, it shows what was kept meanwhile.
  function onFocus(): void {
    askStatus();
    refresh();
  }

  const listening = new AbortController();
  document.addEventListener("keydown", onKey, { signal: listening.signal });
  window.addEventListener("focus", onFocus, { signal: listening.signal });
  header.querySelector("button.x")?.addEventListener("pointerdown", commitPending);
  askStatus();
  refresh();
  input.focus();
  return () => {
    commitPending();
    listening.abort();
  };
}
