// The first-run window: welcome, a checked key, then a try of the first hotkey.
import { api } from "./api";
import { asHeading, el, fitWindow, makeHeader, uid } from "./shell";
import { strings } from "./strings";
import { modeSettings } from "./hotkeys";
import { askDesktop, showHotkey } from "./platform";
import { KEY_PAGE_URL, renderKeySteps } from "./keysteps";
import { readPresets, usesServer } from "./servers";
import type { ServerPreset, Settings } from "./api";

/** The try step names this when "santrauka" has no hotkey of its own. */
export const DEFAULT_TRY_HOTKEY = "Ctrl+Shift+1";

/** Delay before the key input takes the focus, once the window has been shown and fitted. */
export const FOCUS_DELAY_MS = 50;

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

const errorText = (e: unknown) => (typeof e === "string" ? e : String(e));

export async function mountOnboarding(app: HTMLElement): Promise<void> {
  const hasKey = await api.hasApiKey().then(
    (v) => v === true,
    () => false,
  );
  const settings = await api.getSettings().catch(() => null);
  const own = modeSettings(settings, "santrauka")?.hotkey;
  const tryHotkey = showHotkey(typeof own === "string" && own !== "" ? own : DEFAULT_TRY_HOTKEY, await askDesktop());

  // A key, or another server chosen already: straight to the try.
  let step = hasKey || (settings !== null && usesServer(settings as Settings)) ? 2 : 0;
  let checking = false;

  // The second road: a local server found running. Asked now, shown on the
  // key step once it answers; nothing waits for it.
  let local: ServerPreset | null = null;
  // Filled in place, so a key being typed stays.
  let localSlot: HTMLElement | null = null;
  api.serverPresets().then((answer) => {
    local = readPresets(answer).find((p) => p.running) ?? null;
    if (localSlot) fillLocal(localSlot);
  }, () => {});

  function fillLocal(slot: HTMLElement): void {
    slot.replaceChildren();
    if (!local) return;
    const server = local;
    const localMsg = el("div", "msg");
    localMsg.setAttribute("role", "status");
    const use = button("lnk on", strings.localUse(server.name), () => useLocal(server, localMsg));
    slot.append(el("div", "content", strings.localFound(server.name)), use, localMsg);
    fitWindow();
  }

  // One way in at a time: "Tikrinama…" while `work` runs, then the next
  // step, or its rejection in red under the choice.
  function attempt(msg: HTMLElement, work: () => Promise<unknown>): void {
    if (checking) return;
    checking = true;
    msg.className = "msg";
    msg.textContent = strings.keyChecking;
    work().then(
      () => {
        checking = false;
        step = 2;
        render();
      },
      (e) => {
        checking = false;
        msg.className = "msg bad";
        msg.textContent = errorText(e);
      },
    );
  }

  function useLocal(server: ServerPreset, msg: HTMLElement): void {
    attempt(msg, async () => {
      const models = await api.listServerModels(server.base_url);
      const first = Array.isArray(models) && typeof models[0] === "string" ? models[0] : "";
      // Asked again: the settings may have been saved since the onboarding opened.
      const record = (await api.getSettings()) as Settings;
      record.provider = { kind: "openai_compatible", base_url: server.base_url, model: first };
      await api.saveSettings(record);
    });
  }

  const ignore = () => {};
  const close = () => api.closeWindow().catch(ignore);
  const openKeyPage = (url = KEY_PAGE_URL) => api.openUrl(url).catch(ignore);

  function button(cls: string, text: string, action: () => void): HTMLElement {
    const b = el("button", cls, text);
    b.type = "button";
    b.addEventListener("click", action);
    return b;
  }

  function welcome(content: HTMLElement, foot: HTMLElement): void {
    const hero = el("div", "hero");
    hero.append(
      el("div", "w1", strings.welcome1),
      asHeading(el("div", "w2", "Pelkora"), 1),
      el("div", "w3", strings.welcome3),
    );
    content.append(hero);
    foot.append(
      button("fab", strings.start, () => {
        step = 1;
        render();
      }),
    );
  }

  function keyStep(content: HTMLElement, foot: HTMLElement): void {
    const main = el("div", "main");
    main.append(asHeading(el("div", "ttl", strings.keyTitle), 1));
    renderKeySteps(main, (url) => openKeyPage(url));
    const input = el("input", "field");
    input.type = "password";
    input.placeholder = strings.keyPlaceholder;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-label", strings.keyPlaceholder);
    const msg = el("div", "msg");
    // The check's outcome is read out, and read again with the field.
    msg.id = uid("key-msg");
    msg.setAttribute("role", "status");
    input.setAttribute("aria-describedby", msg.id);
    main.append(input, msg, el("div", "note", strings.keyNote));
    localSlot = el("div", "local");
    fillLocal(localSlot);
    main.append(localSlot);
    content.append(row(main));

    const next = () => attempt(msg, () => api.setApiKey(input.value));
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        next();
      }
    });
    foot.append(button("lnk on", strings.openPage, () => openKeyPage()), button("fab", strings.next, next));
    setTimeout(() => input.focus(), FOCUS_DELAY_MS);
  }

  function tryStep(content: HTMLElement, foot: HTMLElement): void {
    const main = el("div", "main");
    main.append(asHeading(el("div", "ttl", strings.tryTitle), 1));
    const sentence = el("div", "content");
    // The one piece of markup: the bold hotkey. The hotkey comes from the settings
    // file, which the user may have edited, so it is escaped first.
    sentence.innerHTML = strings.tryText(escapeHtml(tryHotkey));
    main.append(sentence, el("div", "sample", strings.trySample), el("div", "content", strings.tryHint));
    // Said only where answers are kept at all.
    const history = el("div", "note", strings.historyLine);
    main.append(history);
    api.historyStatus().then(
      (status) => {
        if (status?.state === "unavailable") history.remove();
      },
      () => history.remove(),
    );
    content.append(row(main));
    foot.append(button("fab", strings.finish, () => void api.finishOnboarding().catch(ignore)));
  }

  function row(main: HTMLElement): HTMLElement {
    const body = el("div", "body");
    body.append(el("div", "accent"), main);
    return body;
  }

  function render(): void {
    app.replaceChildren();
    const card = el("div", "win");
    const header = makeHeader();
    header.querySelector("button.x")?.addEventListener("click", close);

    const content = el("div");
    const foot = el("div", "foot");
    foot.style.borderTop = "none";
    if (step === 0) welcome(content, foot);
    else if (step === 1) keyStep(content, foot);
    else tryStep(content, foot);

    const progress = el("div", "progress");
    for (let i = 0; i < 3; i++) progress.append(el("i", i <= step ? "on" : ""));
    // The dots say the step to the eye; in words for a screen reader.
    progress.setAttribute("role", "img");
    progress.setAttribute("aria-label", strings.srStep(step + 1, 3));

    card.append(header, content, progress, foot);
    app.append(card);
    // Each step opens with the keyboard on what it is for: the step's own
    // button, or the key step's field (which takes it once it can).
    if (step !== 1) foot.querySelector<HTMLElement>(".fab")?.focus();
    fitWindow();
  }

  render();
}
