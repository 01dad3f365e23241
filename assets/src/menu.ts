// The mode menu: the enabled modes, picked by number, arrows and Enter, or a
// click; above them a field for an instruction typed on the spot.
import { api } from "./api";
import { asHeading, el, fitWindow, makeHeader, onEvent } from "./shell";
import { strings } from "./strings";
import { digitIndex, modeEntries, modeSettings } from "./hotkeys";
import { letterIndex, ownModesOf, positionLetter } from "./own-modes";

/** The digit shown for a position: 1..9, then 0 for the tenth. */
const positionDigit = (p: number) => String((p + 1) % 10);

/** A listed mode: the built-in ones numbered, the user's own lettered after them. */
interface MenuEntry {
  id: string;
  name: string;
  desc: string;
  badge: string;
}

/** How many typed instructions ↑ and ↓ bring back; the settings keep as many. */
export const RECENT_INSTRUCTIONS = 10;

/** The settings' recent instructions, newest first; anything else there reads as none. */
export function recentInstructionsOf(settings: unknown): string[] {
  if (typeof settings !== "object" || settings === null) return [];
  const list = (settings as Record<string, unknown>).recent_instructions;
  if (!Array.isArray(list)) return [];
  return list.filter((v): v is string => typeof v === "string" && v.trim() !== "").slice(0, RECENT_INSTRUCTIONS);
}

/** Mounts the menu; the returned function takes its page-wide listeners away again. */
export function mountMenu(app: HTMLElement): () => void {
  let modes: MenuEntry[] = [];
  let builtIns = 0; // how many of the listed modes are numbered
  let selected = 0;
  let refreshes = 0;

  let recent: string[] = [];
  let recalled = -1; // which recent instruction the field shows; -1: what was typed
  let typed = "";
  let askOnOpen = false; // the next refresh puts the focus in the field
  // Whether Tab has been pressed since the menu opened: the first one goes
  // from the list straight to the field; after that Tab goes in the page's
  // order, which leaves the close button and the list within its reach.
  let tabbedIn = false;

  const ignore = () => {};
  const pick = (mode: MenuEntry) => api.menuPick(mode.id).catch(ignore);
  const close = () => api.closeWindow().catch(ignore);

  // One field for the page's life: a render keeps what was typed in it.
  const field = document.createElement("input");
  field.type = "text";
  field.className = "ask-field";
  field.placeholder = strings.askPlaceholder;
  field.setAttribute("aria-label", strings.askPlaceholder);
  field.maxLength = 4000;
  field.spellcheck = false;
  field.addEventListener("focus", () => api.warmUp().catch(ignore));
  field.addEventListener("input", () => {
    recalled = -1;
    typed = field.value;
  });

  function ask(paste: boolean): void {
    const instruction = field.value.trim();
    if (instruction === "") return;
    api.menuAsk(instruction, paste).catch(ignore);
  }

  function recall(step: 1 | -1): void {
    const next = Math.max(-1, Math.min(recent.length - 1, recalled + step));
    if (next === recalled) return;
    recalled = next;
    field.value = recalled === -1 ? typed : recent[recalled];
    field.setSelectionRange(field.value.length, field.value.length);
  }

  function focusList(): void {
    app.querySelector<HTMLButtonElement>(".menu-item.sel")?.focus();
  }

  function onFieldKey(e: KeyboardEvent): void {
    if (e.key === "Escape") {
      // Out of the field first; a second Esc closes the menu.
      e.preventDefault();
      focusList();
    } else if (e.key === "Enter") {
      e.preventDefault();
      ask(e.shiftKey);
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      recall(e.key === "ArrowUp" ? 1 : -1);
    }
  }

  function render(): void {
    app.replaceChildren();
    const card = el("div", "win");
    const header = makeHeader();
    header.querySelector("button.x")?.addEventListener("click", close);

    const list = el("div", "menu-list");
    const title = asHeading(el("div", "lnk", strings.menuTitle), 1);
    title.id = "menu-title";
    title.style.padding = "4px 12px 6px"; // in line with the items' text
    list.append(title);
    // The modes are a list box of their own under the title; its options
    // carry the keys that pick them.
    const options = el("div", "menu-options");
    options.setAttribute("role", "listbox");
    options.setAttribute("aria-labelledby", title.id);
    if (modes.length > 0) list.append(options);
    let focusTarget: HTMLButtonElement | undefined;
    modes.forEach((mode, p) => {
      const item = el("button", p === selected ? "menu-item sel" : "menu-item");
      item.type = "button";
      item.setAttribute("role", "option");
      item.setAttribute("aria-selected", String(p === selected));
      // The list is one stop of the Tab order; the arrows move within it.
      item.tabIndex = p === selected ? 0 : -1;
      item.setAttribute("aria-keyshortcuts", mode.badge);
      const desc = mode.desc;
      // In a narrow popup the description wraps, never the mode's name.
      const name = el("span", "", mode.name);
      name.style.whiteSpace = "nowrap";
      const small = el("small", "", desc);
      small.style.textAlign = "right";
      item.append(el("span", "n", mode.badge), name, small);
      item.addEventListener("click", () => pick(mode));
      if (p === selected) focusTarget = item;
      options.append(item);
    });

    // Below the modes, outside their list box: it picks no mode but a picture
    // to run one on.
    const region = el("button", "region-item");
    region.type = "button";
    const regionName = el("span", "", strings.regionCommand);
    regionName.style.whiteSpace = "nowrap";
    const regionHint = el("small", "", strings.regionMenuHint);
    regionHint.style.textAlign = "right";
    region.append(regionName, regionHint);
    region.addEventListener("click", () => api.menuRegion().catch(ignore));
    list.append(region);

    const askRow = el("div", "ask-row");
    askRow.append(field);
    card.append(header, askRow, list);
    app.append(card);
    if (askOnOpen) {
      askOnOpen = false;
      field.focus();
    } else if (document.activeElement !== field) {
      focusTarget?.focus();
    }
    fitWindow();
  }

  async function refresh(): Promise<void> {
    const mine = ++refreshes;
    let list: unknown;
    let settings: unknown;
    try {
      [list, settings] = await Promise.all([api.listModes(), api.getSettings()]);
    } catch {
      return; // the previous list stays on screen
    }
    if (mine !== refreshes) return; // a later opening already asked again
    // A page that loaded after the opening's event missed its word for the field.
    if (await api.menuForAsk().catch(() => false)) askOnOpen = true;
    if (mine !== refreshes) return;
    const numbered = modeEntries(list)
      .filter((m) => modeSettings(settings, m.id)?.enabled === true)
      .map((m, p) => ({ id: m.id, name: m.name, desc: strings.modeDesc[m.id] ?? "", badge: positionDigit(p) }));
    const lettered = ownModesOf(settings)
      .filter((m) => m.enabled === true)
      .map((m, p) => ({
        id: m.id,
        name: m.name,
        desc: typeof m.description === "string" ? m.description : "",
        badge: positionLetter(p),
      }));
    builtIns = numbered.length;
    modes = [...numbered, ...lettered];
    selected = 0;
    recent = recentInstructionsOf(settings);
    recalled = -1;
    typed = "";
    field.value = "";
    render();
  }

  function open(payload: unknown): void {
    tabbedIn = false;
    askOnOpen = typeof payload === "object" && payload !== null && (payload as Record<string, unknown>).ask === true;
    // Until the fresh list comes, the field is already there to type in.
    if (askOnOpen) field.focus();
    void refresh();
  }

  function onKey(e: KeyboardEvent): void {
    if (e.isComposing) return;
    if (e.key === "Tab") {
      const shortWay = !tabbedIn && !e.shiftKey && document.activeElement !== field;
      tabbedIn = true;
      if (shortWay) {
        e.preventDefault();
        field.focus();
        return;
      }
    }
    if (document.activeElement === field) {
      onFieldKey(e);
      return;
    }
    if (e.key === "Escape") {
      close();
      return;
    }
    const index = digitIndex(e);
    if (index !== null) {
      e.preventDefault();
      if (index < builtIns) pick(modes[index]);
      return;
    }
    // Letters are the own modes' keys; without any, they stay the page's.
    const letter = letterIndex(e);
    if (letter !== null && modes.length > builtIns) {
      e.preventDefault();
      if (builtIns + letter < modes.length) pick(modes[builtIns + letter]);
      return;
    }
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const moved = e.key === "ArrowDown" ? selected + 1 : selected - 1;
      selected = Math.max(0, Math.min(modes.length - 1, moved));
      render();
      return;
    }
    if (e.key === "Enter" && selected < modes.length) {
      // The focused button would fire as well.
      e.preventDefault();
      pick(modes[selected]);
    }
  }

  const listening = new AbortController();
  document.addEventListener("keydown", onKey, { signal: listening.signal });
  // Clicking elsewhere or switching applications dismisses the menu.
  window.addEventListener("blur", close, { signal: listening.signal });

  const unlisten = onEvent("menu:open", open);
  void refresh();
  return () => {
    listening.abort();
    unlisten();
  };
}
