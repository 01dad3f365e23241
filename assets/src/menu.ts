// The mode menu: the enabled modes, picked by number, arrows and Enter, or a click.
import { api } from "./api";
import { el, fitWindow, makeHeader, onEvent } from "./shell";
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

/** Mounts the menu; the returned function takes its page-wide listeners away again. */
export function mountMenu(app: HTMLElement): () => void {
  let modes: MenuEntry[] = [];
  let builtIns = 0; // how many of the listed modes are numbered
  let selected = 0;
  let refreshes = 0;

  const ignore = () => {};
  const pick = (mode: MenuEntry) => api.menuPick(mode.id).catch(ignore);
  const close = () => api.closeWindow().catch(ignore);

  function render(): void {
    app.replaceChildren();
    const card = el("div", "win");
    const header = makeHeader();
    header.querySelector("button.x")?.addEventListener("click", close);

    const list = el("div", "menu-list");
    const title = el("div", "lnk", strings.menuTitle);
    title.style.padding = "4px 12px 6px"; // in line with the items' text
    list.append(title);
    let focusTarget: HTMLButtonElement | undefined;
    modes.forEach((mode, p) => {
      const item = el("button", p === selected ? "menu-item sel" : "menu-item");
      const desc = mode.desc;
      // In a narrow popup the description wraps, never the mode's name.
      const name = el("span", "", mode.name);
      name.style.whiteSpace = "nowrap";
      const small = el("small", "", desc);
      small.style.textAlign = "right";
      item.append(el("span", "n", mode.badge), name, small);
      item.addEventListener("click", () => pick(mode));
      if (p === selected) focusTarget = item;
      list.append(item);
    });

    card.append(header, list);
    app.append(card);
    focusTarget?.focus();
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
    render();
  }

  function onKey(e: KeyboardEvent): void {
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

  const unlisten = onEvent("menu:open", () => void refresh());
  void refresh();
  return () => {
    listening.abort();
    unlisten();
  };
}
