// The settings window: four tabs editing a copy of the settings record, saved whole.
import { api } from "./api";
import { el, makeHeader, onEvent, uid } from "./shell";
import { strings } from "./strings";
import { applyRecorded, ASK_TARGET, clashesIn, REGION_TARGET, modeEntries, modeSettings, recordStep } from "./hotkeys";
import type { ModeEntry, ModeSettings, Settings } from "./api";
import { KEY_PAGE_URL, renderKeySteps } from "./keysteps";
import { askDesktop, showHotkey, startWithSystemLabel, type Desktop } from "./platform";
import { chooseServer, makeServerPane, usesServer } from "./servers";
import { ownModesOf, ownTargetId } from "./own-modes";
import { DRAFT_TARGET, ownModesSection } from "./own-modes-view";
import { modeServerControl } from "./mode-server";
import { historySection } from "./history-settings";

type Tab = "modes" | "general" | "key" | "about";

/** Delay before the key tab is drawn again after a good key, so "✓ Veikia" is read first. */
export const KEY_RERENDER_MS = 900;

/** The models to offer: the answer when it has the current model, else the current one first. */
export function mergeModels(current: unknown, answer: unknown): string[] | null {
  if (!Array.isArray(answer)) return null;
  const list = answer.filter((m): m is string => typeof m === "string");
  if (list.length === 0) return null;
  return typeof current !== "string" || list.includes(current) ? list : [current, ...list];
}

/** The modes whose changes can be reviewed before they are pasted. */
const REVIEWABLE = new Set(["istaisyti", "perrasyti"]);

/** What a desktop's own shortcut settings can run in place of each hotkey: [label, command]. */
export function shortcutCommands(modes: Pick<ModeEntry, "id" | "name">[]): [string, string][] {
  const lines = modes.map((m): [string, string] => [m.name, `pelkora --run ${m.id}`]);
  return [
    ...lines,
    [strings.menuCommand, "pelkora --menu"],
    [strings.askCommand, "pelkora --ask"],
    [strings.regionCommand, "pelkora --region"],
  ];
}

/**
 * The save message: null when every hotkey registered, else one sentence per
 * failure. A failure whose third element names one of our own targets is a
 * clash with it, and says so with `nameOf` that target; any other is the
 * system's refusal.
 */
export function failureMessage(
  answer: unknown,
  desktop: Desktop = "windows",
  nameOf: (target: string) => string = (t) => t,
): string | null {
  if (!Array.isArray(answer) || answer.length === 0) return null;
  return answer
    .map((f) => {
      const k = showHotkey(Array.isArray(f) ? String(f[0]) : String(f), desktop);
      const holder = Array.isArray(f) && typeof f[2] === "string" ? f[2] : null;
      return holder === null ? strings.hotkeyTaken(k) : strings.hotkeyClash(k, nameOf(holder));
    })
    .join(" ");
}

/** The name of a hotkey's holder as the settings show it. */
export function holderName(settings: Settings, modes: Pick<ModeEntry, "id" | "name">[], target: string): string {
  if (target === "menu") return strings.menuHotkey;
  if (target === ASK_TARGET) return strings.askCommand;
  if (target === REGION_TARGET) return strings.regionCommand;
  const ownId = ownTargetId(target);
  if (ownId !== null) return ownModesOf(settings).find((m) => m.id === ownId)?.name ?? ownId;
  return modes.find((m) => m.id === target)?.name ?? target;
}

/** The page's controls, in the order Tab visits them. */
const FOCUSABLE = "button, input, select, textarea, [tabindex]";

const errorText = (e: unknown) => (typeof e === "string" ? e : String(e));

/** Mounts the settings; the returned function takes the page-wide key handler away again. */
export async function mountSettings(app: HTMLElement): Promise<() => void> {
  let settings: Settings;
  let modes: ModeEntry[];
  let desktop: Desktop;
  try {
    settings = (await api.getSettings()) as Settings;
    modes = modeEntries(await api.listModes());
    desktop = await askDesktop();
  } catch (e) {
    // Without the record there is nothing to edit: say why instead of a blank window.
    app.replaceChildren();
    const card = el("div", "win");
    const pane = el("div", "pane");
    pane.append(el("div", "msg bad", errorText(e)));
    card.append(makeHeader(strings.settings), pane);
    app.append(card);
    return () => {};
  }
  if (typeof settings !== "object" || settings === null) settings = {} as Settings;
  if (typeof settings.modes !== "object" || settings.modes === null) settings.modes = {};
  const nameOf = (target: string) => holderName(settings, modes, target);

  let tab: Tab = "modes";
  let models: string[] = typeof settings.model === "string" ? [settings.model] : [];
  // Clashes the file holds are said at once, before the user saves them again.
  const clashes = clashesIn(settings, modes.map((m) => m.id));
  let message = clashes
    .map(([k, holder]) => strings.hotkeyClash(showHotkey(k, desktop), nameOf(holder)))
    .join(" ");
  let messageGood = clashes.length === 0;
  let recording: string | null = null;
  // Until the backend says otherwise the tray icon offers the menu and Quit.
  let trayShown = true;
  const trayNotice = el("div", "note", strings.noTray);
  trayNotice.style.margin = "10px 20px 0";

  const ignore = () => {};
  const close = () => api.closeWindow().catch(ignore);
  const openKeyPage = (url = KEY_PAGE_URL) => api.openUrl(url).catch(ignore);

  // Asked again whenever the window comes forward: a tray may have turned up
  // meanwhile. Only the notice and the about tab change, so nothing typed is lost.
  function askTray(): void {
    api.hasTray().then((answer) => {
      const shown = answer !== false;
      if (shown === trayShown) return;
      trayShown = shown;
      if (shown) trayNotice.remove();
      else app.querySelector(".tabs")?.before(trayNotice);
      if (tab === "about") render();
    }, ignore);
  }
  askTray();

  // Where the desktop keeps global hotkeys to itself, the general tab lists
  // the commands to bind there instead. A backend that cannot say has them.
  let hotkeysWork = true;
  api.hasGlobalHotkeys().then((answer) => {
    hotkeysWork = answer !== false;
    if (!hotkeysWork && tab === "general") render();
  }, ignore);

  // Where the desktop lets us reach only its XWayland programs, the general
  // tab says so. A backend that cannot say reaches them all.
  let allReached = true;
  api.reachesAllPrograms().then((answer) => {
    allReached = answer !== false;
    if (!allReached && tab === "general") render();
  }, ignore);

  // Where no keystroke of ours reaches the desktop's programs, the text last
  // selected is taken instead of a copy, and the general tab says so in place
  // of the note above. A backend that cannot say copies.
  let withoutKeys = false;
  api.readsSelectionWithoutKeys().then((answer) => {
    withoutKeys = answer === true;
    if (withoutKeys && tab === "general") render();
  }, ignore);

  // The list follows the chosen provider: Gemini's select takes only Gemini's.
  if (!usesServer(settings)) {
    api.listModels().then(
      (answer) => {
        const merged = mergeModels(settings.model, answer);
        if (merged) {
          models = merged;
          // Only the general tab shows the list; drawing another tab again would
          // wipe a key being typed on the key tab.
          if (tab === "general") render();
        }
      },
      ignore,
    );
  }

  // Another server's lines; the local presets are asked now, without waiting.
  const servers = makeServerPane(() => {
    if (tab === "general") render();
  });

  // ---- controls ----

  function toggle(on: boolean, flip: () => void, label?: string): HTMLElement {
    const b = el("button", on ? "tog on" : "tog");
    b.type = "button";
    b.setAttribute("role", "switch");
    b.setAttribute("aria-checked", String(on));
    if (label !== undefined) b.setAttribute("aria-label", label);
    b.addEventListener("click", () => {
      flip();
      render();
    });
    return b;
  }

  function segment(pairs: [string, string][], current: string, set: (v: string) => void): HTMLElement {
    const seg = el("div", "seg");
    for (const [value, label] of pairs) {
      const b = el("button", value === current ? "on" : "", label);
      b.type = "button";
      b.setAttribute("aria-pressed", String(value === current));
      b.addEventListener("click", () => {
        set(value);
        render();
      });
      seg.append(b);
    }
    return seg;
  }

  function hotkeyButton(target: string, hotkey: string | null, label?: string): HTMLElement {
    const isRec = recording === target;
    const hasKey = typeof hotkey === "string" && hotkey !== "";
    const cls = isRec ? "hk rec" : hasKey ? "hk set" : "hk";
    const shown = isRec ? strings.pressKeys : hasKey ? showHotkey(hotkey, desktop) : strings.addKey;
    const b = el("button", cls, shown);
    b.type = "button";
    b.title = strings.clearKey + ": Delete";
    // Pressed while it listens for the keys; the name says whose key it is.
    b.setAttribute("aria-pressed", String(isRec));
    if (label !== undefined) b.setAttribute("aria-label", `${label}: ${shown}`);
    b.dataset.target = target;
    b.addEventListener("click", () => {
      recording = isRec ? null : target;
      render();
    });
    return b;
  }

  function line(label: string, hint: string | null, control: Node | null): HTMLElement {
    const row = el("div", "line");
    const text = el("div");
    const name = el("span", null, label);
    name.id = uid("line");
    text.append(name);
    let hintId: string | null = null;
    if (hint !== null) {
      const small = el("small", "", hint);
      small.id = hintId = uid("hint");
      text.append(small);
    }
    row.append(text);
    if (control) {
      row.append(control);
      if (control instanceof HTMLElement) labelControl(control, name.id, hintId, label);
    }
    return row;
  }

  /** Ties a row's control to the row's label and hint, as a screen reader reads them. */
  function labelControl(control: HTMLElement, labelId: string, hintId: string | null, label: string): void {
    const named = control.hasAttribute("aria-label") || control.hasAttribute("aria-labelledby");
    const describe = () => {
      if (hintId !== null) control.setAttribute("aria-describedby", hintId);
    };
    if (control.matches("input, select, textarea, [role=switch]")) {
      if (!named) control.setAttribute("aria-labelledby", labelId);
      describe();
    } else if (control.matches(".seg, .place")) {
      control.setAttribute("role", "group");
      control.setAttribute("aria-labelledby", labelId);
      describe();
    } else if (control instanceof HTMLButtonElement && !named) {
      // A hotkey button shows only its key: the row says what the key does.
      // Named in words, not by pointing at itself: WebKit names a button
      // that labels itself by its tooltip, and the key was lost.
      control.setAttribute("aria-label", `${label}: ${control.textContent ?? ""}`);
      describe();
    }
  }

  /** The entry of a mode, made when the record lacks it and the user changes the row. */
  function entryFor(id: string): ModeSettings {
    let entry = modeSettings(settings, id);
    if (!entry) {
      entry = { enabled: false, hotkey: null, place: "window" };
      settings.modes[id] = entry;
    }
    return entry;
  }

  /**
   * The window or in place. Proofreading and rewriting placed in place can
   * instead open on their changes ("Peržiūrėti"), a switch under the pair.
   */
  function inOrInPlace(id: string, entry: ModeSettings | undefined, pairs: [string, string][]): HTMLElement {
    const reviewed = entry?.review === true;
    const inPlace = reviewed || entry?.place === "inline";
    const seg = segment(pairs, inPlace ? "inline" : "window", (v) => {
      const changed = entryFor(id);
      if (v === "inline" && changed.review) return;
      changed.place = v as ModeSettings["place"];
      delete changed.review;
    });
    if (!REVIEWABLE.has(id) || !inPlace) return seg;
    const review = el("button", reviewed ? "pill on" : "pill", strings.reviewed);
    review.addEventListener("click", () => {
      const changed = entryFor(id);
      // Kept as the window in the file: a program without the review reads it as its default.
      changed.place = reviewed ? "inline" : "window";
      if (reviewed) delete changed.review;
      else changed.review = true;
      render();
    });
    const cell = el("div", "place");
    cell.append(seg, review);
    return cell;
  }

  // ---- tabs ----

  function modesTab(pane: HTMLElement): void {
    const windowOnly: [string, string][] = [["window", strings.inWindow]];
    const both: [string, string][] = [...windowOnly, ["inline", strings.inline]];
    for (const mode of modes) {
      const entry = modeSettings(settings, mode.id);
      const enabled = entry?.enabled === true;
      const row = el("div", enabled ? "row" : "row off");
      const name = el("div", "nm", mode.name);
      const placementGroup = (node: HTMLElement) => {
        node.setAttribute("role", "group");
        node.setAttribute("aria-label", mode.name);
        return node;
      };
      name.append(el("small", "", strings.modeDesc[mode.id] ?? ""));
      name.append(
        modeServerControl(settings, entry?.provider, (p) => {
          const target = entryFor(mode.id);
          if (p === undefined) delete target.provider;
          else target.provider = p;
          render();
        }),
      );
      const placement =
        mode.output === "plain" ? inOrInPlace(mode.id, entry, both) : segment(windowOnly, "window", () => {});
      row.append(
        toggle(
          enabled,
          () => {
            entryFor(mode.id).enabled = !enabled;
          },
          mode.name,
        ),
        name,
        hotkeyButton(mode.id, entry?.hotkey ?? null, mode.name),
        placementGroup(placement),
      );
      pane.append(row);
    }
    // The menu opened for a typed instruction, with the modes whose keys it shares.
    const ask = el("div", "row");
    const askName = el("div", "nm", strings.askCommand);
    askName.append(el("small", "", strings.askHotkeyHint));
    const askKey = typeof settings.ask_hotkey === "string" ? settings.ask_hotkey : null;
    ask.append(el("div"), askName, hotkeyButton(ASK_TARGET, askKey, strings.askCommand));
    pane.append(ask);
    const region = el("div", "row");
    const regionName = el("div", "nm", strings.regionCommand);
    regionName.append(el("small", "", strings.regionHotkeyHint));
    const regionKey = typeof settings.region_hotkey === "string" ? settings.region_hotkey : null;
    region.append(el("div"), regionName, hotkeyButton(REGION_TARGET, regionKey, strings.regionCommand));
    pane.append(region);
    own.draw(pane);
  }

  function generalTab(pane: HTMLElement): void {
    const menuButton = hotkeyButton("menu", settings.menu_hotkey);
    menuButton.style.minWidth = "130px";

    const select = el("select", "field");
    select.style.width = "230px";
    for (const m of models) {
      const option = el("option", "", m);
      option.value = m;
      option.selected = m === settings.model;
      select.append(option);
    }
    select.addEventListener("change", () => {
      settings.model = select.value;
    });

    pane.append(
      line(strings.menuHotkey, strings.menuHotkeyHint, menuButton),
      line(
        strings.answerLang,
        strings.answerLangHint,
        segment(
          [
            ["lt", strings.langLt],
            ["as_text", strings.langSame],
          ],
          settings.answer_language,
          (v) => {
            settings.answer_language = v as Settings["answer_language"];
          },
        ),
      ),
      line(
        strings.provider,
        strings.providerHint,
        segment(
          [
            ["gemini", strings.providerGemini],
            ["server", strings.providerServer],
          ],
          usesServer(settings) ? "server" : "gemini",
          (v) => {
            if (v === "server") chooseServer(settings, servers.presets());
            else delete settings.provider;
          },
        ),
      ),
    );
    // Gemini's model list belongs to Gemini; another server brings its own.
    if (usesServer(settings)) servers.render(pane, settings, line);
    else pane.append(line(strings.model, strings.modelHint, select));
    pane.append(
      line(
        startWithSystemLabel(desktop),
        null,
        toggle(settings.start_with_windows === true, () => {
          settings.start_with_windows = !(settings.start_with_windows === true);
        }),
      ),
      // No Linux desktop lets a program keep its windows out of others'
      // captures: the line says so instead of offering a switch that does nothing.
      desktop === "linux"
        ? line(strings.hideFromCapture, strings.hideFromCaptureLinux, null)
        : line(
            strings.hideFromCapture,
            strings.hideFromCaptureHint,
            toggle(settings.hide_from_capture === true, () => {
              if (settings.hide_from_capture === true) delete settings.hide_from_capture;
              else settings.hide_from_capture = true;
            }),
          ),
      line(
        strings.look,
        null,
        segment(
          [
            ["light", strings.light],
            ["dark", strings.dark],
          ],
          settings.theme,
          (v) => {
            settings.theme = v as Settings["theme"];
          },
        ),
      ),
    );
    history.draw(pane);
    if (withoutKeys) pane.append(el("div", "note", strings.lastSelection));
    else if (!allReached) pane.append(el("div", "note", strings.reachLimit));
    if (!hotkeysWork) {
      const commands = el("div", "commands");
      commands.append(el("div", "note", strings.commandsNote));
      for (const [label, command] of shortcutCommands([...modes, ...ownModesOf(settings)]))
        commands.append(line(label, null, el("code", "cmd", command)));
      pane.append(commands);
    }
  }

  async function keyTab(pane: HTMLElement): Promise<void> {
    let hint: string | null = null;
    try {
      const answer = await api.keyHint();
      hint = typeof answer === "string" ? answer : null;
    } catch {
      hint = null;
    }
    const stored = hint !== null;

    const input = el("input", "field");
    input.type = "password";
    input.placeholder = strings.keyPlaceholder;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-label", strings.keyPlaceholder);
    const msg = el("div", "msg");
    // The check's outcome is read out and with the field.
    msg.id = uid("key-msg");
    msg.setAttribute("role", "status");
    input.setAttribute("aria-describedby", msg.id);

    const buttons = el("div", "foot");
    buttons.style.margin = "6px 0 0";
    const openPage = el("button", "lnk on", strings.openPage);
    openPage.addEventListener("click", () => openKeyPage());
    buttons.append(openPage);
    if (stored) {
      const del = el("button", "lnk", strings.keyDelete);
      del.addEventListener("click", () => {
        api.deleteApiKey().then(() => render(), ignore);
      });
      buttons.append(del);
    }
    const check = el("button", "fab", strings.keyCheck);
    let checking = false;
    check.addEventListener("click", () => {
      if (checking) return;
      checking = true;
      msg.className = "msg";
      msg.textContent = strings.keyChecking;
      api.setApiKey(input.value).then(
        () => {
          checking = false;
          msg.className = "msg ok";
          msg.textContent = strings.keyWorks;
          input.removeAttribute("aria-invalid");
          input.value = "";
          setTimeout(render, KEY_RERENDER_MS);
        },
        (e) => {
          checking = false;
          msg.className = "msg bad";
          msg.textContent = errorText(e);
          input.setAttribute("aria-invalid", "true");
        },
      );
    });
    buttons.append(check);

    // Another server's user has no Gemini key to miss.
    const none = usesServer(settings) ? strings.keyNotNeededHere : strings.keyNone;
    pane.append(line(stored ? strings.keyStored : none, hint, null));
    renderKeySteps(pane, (url) => openKeyPage(url));
    pane.append(input, msg, buttons, el("div", "note", strings.keyNote));
  }

  async function aboutTab(pane: HTMLElement): Promise<void> {
    let version = "";
    try {
      const answer = await api.appVersion();
      version = typeof answer === "string" ? answer : "";
    } catch {
      version = "";
    }
    pane.append(el("p", "content", strings.aboutText), line(strings.version, null, el("span", "", version)));
    // Without a tray icon its Quit is out of reach: offered here instead.
    if (!trayShown) {
      const foot = el("div", "foot");
      foot.style.margin = "6px 0 0";
      foot.style.borderTop = "none";
      const quit = el("button", "lnk on", strings.quit);
      quit.addEventListener("click", () => api.quitApp().catch(ignore));
      foot.append(quit);
      pane.append(foot);
    }
  }

  // ---- page ----

  /** Where the keyboard was, as the n-th control of the page. */
  function focusedPlace(): number {
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || !app.contains(active)) return -1;
    return [...app.querySelectorAll(FOCUSABLE)].indexOf(active);
  }

  // Every change draws the page anew: the keyboard goes back to the control
  // it was on (a switch, a hotkey button), not to the window's start.
  function render(): void {
    const place = focusedPlace();
    draw();
    const active = document.activeElement;
    if (place < 0 || (active instanceof HTMLElement && app.contains(active))) return;
    app.querySelectorAll<HTMLElement>(FOCUSABLE)[place]?.focus();
  }

  function draw(): void {
    app.replaceChildren();
    const card = el("div", "win");
    // The window is not fitted to the content: the card fills it and the pane scrolls.
    card.style.height = "calc(100vh - 28px)";
    card.style.display = "flex";
    card.style.flexDirection = "column";

    const header = makeHeader(strings.settings);
    header.querySelector("button.x")?.addEventListener("click", close);

    const tabs = el("div", "tabs");
    tabs.setAttribute("role", "tablist");
    tabs.setAttribute("aria-label", strings.srTabs);
    const paneId = "settings-pane";
    const names: [Tab, string][] = [
      ["modes", strings.tabModes],
      ["general", strings.tabGeneral],
      ["key", strings.tabKey],
      ["about", strings.tabAbout],
    ];
    const choose = (id: Tab) => {
      tab = id;
      message = "";
      // Keys typed on another tab must not be swallowed by a forgotten recording.
      recording = null;
      render();
    };
    names.forEach(([id, label], i) => {
      const b = el("button", id === tab ? "on" : "", label);
      b.type = "button";
      b.id = `tab-${id}`;
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", String(id === tab));
      b.setAttribute("aria-controls", paneId);
      b.addEventListener("click", () => choose(id));
      // A tab list's own keys: the arrows go to the next or previous tab.
      b.addEventListener("keydown", (e) => {
        if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
        e.preventDefault();
        const next = names[(i + (e.key === "ArrowRight" ? 1 : names.length - 1)) % names.length][0];
        choose(next);
        document.getElementById(`tab-${next}`)?.focus();
      });
      tabs.append(b);
    });

    const pane = el("div", "pane");
    pane.id = paneId;
    pane.setAttribute("role", "tabpanel");
    pane.setAttribute("aria-labelledby", `tab-${tab}`);
    pane.style.flex = "1";
    pane.style.minHeight = "0";
    pane.style.maxHeight = "none";
    pane.style.overflowY = "auto";

    card.append(header);
    if (!trayShown) card.append(trayNotice);
    card.append(tabs, pane);
    if (tab === "modes" || tab === "general") {
      if (tab === "modes") modesTab(pane);
      else generalTab(pane);
      const foot = el("div", "foot");
      const msg = el("span", messageGood ? "msg ok" : "msg bad", message);
      msg.style.marginTop = "0";
      if (message !== "") msg.setAttribute("role", messageGood ? "status" : "alert");
      const save = el("button", "fab", strings.save);
      save.addEventListener("click", () => void doSave());
      foot.append(msg, save);
      card.append(foot);
    } else if (tab === "key") {
      void keyTab(pane);
    } else {
      void aboutTab(pane);
    }
    app.append(card);
  }

  async function doSave(): Promise<void> {
    let answer: unknown;
    try {
      answer = await api.saveSettings(settings);
    } catch (reason) {
      // The answer says what happened (most often that nothing was saved); the
      // screen keeps the user's changes for another try.
      message = String(reason);
      messageGood = false;
      render();
      return;
    }
    const failed = failureMessage(answer, desktop, nameOf);
    messageGood = failed === null;
    message = failed ?? strings.saved;
    document.documentElement.classList.toggle("dark", settings.theme === "dark");
    render();
  }

  function onKey(e: KeyboardEvent): void {
    if (recording === null) {
      if (e.key === "Escape") close();
      return;
    }
    // Tab is never part of a hotkey: it ends the recording and goes on as
    // anywhere else, so the recorder holds no keyboard captive.
    if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
      recording = null;
      render();
      return;
    }
    e.preventDefault();
    const step = recordStep(e);
    if (step.kind === "keep") return;
    const recorded = step.kind === "set" ? step.hotkey : null;
    if (step.kind !== "stop") {
      // A hotkey one of ours holds is refused, naming the holder: two of
      // ours on one combination would leave one of them silent.
      const holder =
        recording === DRAFT_TARGET ? own.recordDraft(recorded) : applyRecorded(settings, recording, recorded);
      if (holder !== null && recorded !== null) {
        message = strings.hotkeyHeld(showHotkey(recorded, desktop), nameOf(holder));
        messageGood = false;
      } else if (!messageGood) {
        message = "";
      }
    }
    recording = null;
    render();
  }

  const own = ownModesSection({ settings, toggle, segment, hotkeyButton, render, nameOf });
  const history = historySection({ settings, toggle, segment, line, render });

  // "Išsaugoti kaip režimą" under a typed instruction's answer: the form opens with it.
  function takeDraft(): void {
    api.takeOwnModeDraft().then((instruction) => {
      if (typeof instruction !== "string" || instruction === "") return;
      tab = "modes";
      if (!own.startWith(instruction)) render();
    }, ignore);
  }

  const listening = new AbortController();
  document.addEventListener("keydown", onKey, { signal: listening.signal });
  window.addEventListener("focus", askTray, { signal: listening.signal });
  const unlistenDraft = onEvent("settings:own_mode_draft", takeDraft);
  render();
  // The window opens with the keyboard on the tab shown, from where the
  // arrows change tabs and Tab goes into the tab's controls.
  if (!app.contains(document.activeElement)) document.getElementById(`tab-${tab}`)?.focus();
  takeDraft();
  return () => {
    listening.abort();
    unlistenDraft();
  };
}
