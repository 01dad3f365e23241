// The result popup: one mounted view serves every run; "run:start" resets it.
// Events only change the state; rendering is coalesced to one per animation
// frame, because an answer may stream in thousands of small chunks.

import { api, type RunInfo, type RunOptions } from "../api";
import { askDesktop, showHotkey, type Desktop } from "../platform";
import { asHeading, el, fitWindow, makeHeader, onEvent, uid } from "../shell";
import { strings } from "../strings";
import { failureActions, failureOf } from "./failure";
import { renderMarkdown } from "./markdown";
import { present, skeleton } from "./presentation";
import { makeReviewPanel, type ReviewPanel } from "./review-view";
import { spokenText } from "./spoken";
import {
  applyEvent,
  emptyState,
  formatSeconds,
  readRunInfo,
  resetState,
  RUN_EVENTS,
  runningId,
  threadHasRoom,
  type ResultState,
  type RunError,
  type Turn,
} from "./state";

const CLOCK_TICK_MS = 100;
/** A frame at 60 Hz: a change this long after the last render is drawn at once. */
const FRAME_MS = 16;
const WAITING_WIDTHS = [92, 78, 60];
const MAX_SOURCES = 6;
const MAX_SHOWN_BLOCKS = 64;

/** What the view needs from the page; tests and benchmarks swap these. */
export interface ResultEnv {
  frame(callback: () => void): void;
  now(): number;
  every(ms: number, callback: () => void): () => void;
  fit(): void;
}

function pageEnv(doc: Document): ResultEnv {
  const win = doc.defaultView!;
  return {
    frame: (callback) => win.requestAnimationFrame(() => callback()),
    now: () => win.performance.now(),
    every: (ms, callback) => {
      const id = win.setInterval(callback, ms);
      return () => win.clearInterval(id);
    },
    fit: fitWindow,
  };
}

const ignore = () => {};

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Mounts the view into `app`; the returned function takes it down again. */
export function mountResult(app: HTMLElement, envOverrides: Partial<ResultEnv> = {}): () => void {
  const doc = app.ownerDocument;
  const env: ResultEnv = { ...pageEnv(doc), ...envOverrides };
  const state: ResultState = emptyState();
  let startedAt = env.now();
  let renderPending = false;
  let tailGuess = 2; // blocks laid out first when following a streaming answer
  let lastRender = -Infinity;
  let framePainting = false;
  let seconds: HTMLElement | null = null;
  // The header names the run's hotkey in this desktop's words; until the
  // backend has said which desktop this is, the stored form shows.
  let desktop: Desktop = "windows";
  // The changes of the shown run, once done; kept across renders so that
  // what was taken or left survives a late note.
  let review: { runId: number; panel: ReviewPanel } | null = null;
  let changesAsked = false; // a rewriting's "Rodyti pakeitimus"
  let pictureWhole: number | null = null; // the run whose picture is shown whole

  // The follow-up field: one per view, so that a render keeps what is typed.
  const askField = doc.createElement("input");
  askField.type = "text";
  askField.className = "follow-field";
  askField.placeholder = strings.followUpPlaceholder;
  askField.setAttribute("aria-label", strings.followUpPlaceholder);
  askField.maxLength = 4000;
  // A render that moves the field fires this again; the program keeps the
  // warm-ups apart.
  askField.addEventListener("focus", () => api.warmUp().catch(() => {}));
  const askProblemId = uid("follow-problem");

  // What a screen reader announces: kept outside the card, which every render
  // draws anew (a live region made afresh is not reliably read). Each
  // finished answer, its notes, and each error are put here once, when whole,
  // so an answer is heard once and never token by token.
  const spoken = new Set<string>();
  const live = doc.createElement("div");
  live.className = "sr-only";
  live.setAttribute("role", "status");
  live.setAttribute("aria-live", "polite");
  live.setAttribute("aria-atomic", "true");
  live.setAttribute("aria-busy", "false");
  const alert = doc.createElement("div");
  alert.className = "sr-only";
  alert.setAttribute("role", "alert");
  alert.setAttribute("aria-atomic", "true");
  // Pinned to the page's top: at the end of the page they would lengthen it
  // past the fitted window, and a change brought into view would scroll it.
  for (const region of [live, alert]) {
    region.style.top = "0";
    region.style.left = "0";
  }
  // After the body, not in it: the body's text is the page as shown, each
  // answer once, and whatever reads the page's text meets it once.
  doc.documentElement.append(live, alert);
  let askProblem: string | null = null;
  let asking = false; // a question on its way to the backend
  // An answer opened from the history takes questions once the user asks to
  // carry its conversation on.
  let continuing = false;
  // The thread's length when a question was sent from the field: once its
  // answer is there and the field back, the field takes the focus again.
  let refocusAfter = -1;
  // Whether the keyboard has gone on from the page since the run was shown:
  // only its first Tab takes the short way to the follow-up field.
  let tabbedIn = false;
  // Each follow-up's Markdown, parsed once its text stops changing.
  const turnNodes = new WeakMap<Turn, { text: string; nodes: DocumentFragment }>();

  // --- actions -----------------------------------------------------------

  function closeAction(): void {
    const running = runningId(state);
    if (running !== null) api.cancel(running).catch(ignore);
    api.closeWindow().catch(ignore);
  }

  function askFollowUp(): void {
    const run = state.run;
    const question = askField.value.trim();
    if (!run || question === "" || asking) return;
    asking = true;
    refocusAfter = state.thread.length;
    askProblem = null;
    api.followUp(run.runId, question).then(
      () => {
        asking = false;
        askField.value = "";
        scheduleRender();
      },
      (reason: unknown) => {
        asking = false;
        refocusAfter = -1;
        askProblem = typeof reason === "string" ? reason : String(reason);
        scheduleRender();
      },
    );
  }

  function rerun(mode: string | null, changes: Partial<RunOptions>): void {
    const run = state.run;
    if (!run) return;
    api.rerun(run.runId, mode, { ...run.options, ...changes }).catch(ignore);
  }

  /** What Copy and Paste give: with the changes shown, only those taken. */
  function answerText(): string {
    return shownReview()?.text() ?? state.clean;
  }

  function copy(button: HTMLButtonElement | null): void {
    const text = answerText();
    if (text.trim() === "") return;
    const feedback = () => {
      if (!button) return;
      button.textContent = strings.copied;
      button.classList.add("ok");
    };
    api.copyResult(text).then(feedback, feedback);
  }

  // Pasting an empty answer would only wipe out the user's selection.
  function paste(): void {
    const text = answerText();
    if (text.trim() !== "") api.pasteResult(text).catch(ignore);
  }

  /** The review panel when the shown run's changes are on screen, else null. */
  function shownReview(): ReviewPanel | null {
    const run = state.run;
    // A picture has no selected text to set the changes against.
    if (!run || run.picture || !state.done || failureOf(state)) return null;
    const wanted = run.mode === "istaisyti" || (run.mode === "perrasyti" && changesAsked);
    if (!wanted) return null;
    if (review?.runId !== run.runId) review = { runId: run.runId, panel: makeReviewPanel(run.original, state.text) };
    return review.panel;
  }

  function changesButton(): HTMLElement {
    const b = button(changesAsked ? "pill on" : "pill", strings.showChanges, () => {
      changesAsked = !changesAsked;
      render();
    });
    b.setAttribute("aria-pressed", String(changesAsked));
    return b;
  }

  // --- rendering ---------------------------------------------------------

  function scheduleRender(): void {
    if (renderPending) return;
    // After a quiet spell (the first words of an answer, say) waiting for an
    // animation frame costs up to a frame, more in a page that sat idle, so the
    // change is drawn at once. That render is painted with the next frame,
    // which therefore takes no other: changes that follow wait for the frame
    // after it and share one render.
    if (env.now() - lastRender >= FRAME_MS) {
      render();
      framePainting = true;
      env.frame(() => {
        framePainting = false;
      });
      return;
    }
    renderPending = true;
    const draw = () => {
      renderPending = false;
      render();
    };
    env.frame(framePainting ? () => env.frame(draw) : draw);
  }

  function button(cls: string, text: string, action: () => void): HTMLButtonElement {
    const b = el("button", cls, text);
    b.type = "button";
    b.addEventListener("click", action);
    return b;
  }

  /** Acts on pointer-down (no focus change, no drag); a keyboard press still clicks. */
  function pressButton(cls: string, text: string, action: () => void): HTMLButtonElement {
    const b = el("button", cls, text);
    b.type = "button";
    b.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      action();
    });
    b.addEventListener("click", (event) => {
      if (event.detail === 0) action();
    });
    return b;
  }

  function renderFailure(card: HTMLElement, main: HTMLElement, failure: RunError): void {
    state.clean = "";
    main.append(asHeading(el("div", "ttl", failure.title), 1), el("div", "content", failure.message));
    const foot = el("div", "foot");
    const actions = failureActions(failure.kind);
    if (actions.settings) foot.append(button("lnk on", strings.settings, () => api.openSettings().catch(ignore)));
    if (actions.again) foot.append(button("lnk", strings.again, () => rerun(null, {})));
    const ok = button("fab", strings.ok, closeAction);
    foot.append(ok);
    card.append(foot);
    env.fit();
    ok.focus();
  }

  // What a run on a picture sent, small above the answer; a press shows it whole.
  function pictureButton(run: RunInfo & { picture: string }): HTMLElement {
    const whole = pictureWhole === run.runId;
    const button = el("button", whole ? "pic whole" : "pic");
    button.type = "button";
    button.setAttribute("aria-expanded", String(whole));
    button.title = whole ? strings.pictureSmall : strings.pictureWhole;
    button.setAttribute("aria-label", `${strings.pictureAlt}. ${button.title}`);
    const img = el("img");
    img.src = run.picture;
    img.alt = strings.pictureAlt;
    button.append(img);
    button.addEventListener("click", () => {
      pictureWhole = whole ? null : run.runId;
      render();
      doc.querySelector<HTMLElement>(".pic")?.focus();
    });
    return button;
  }

  function title(): HTMLElement {
    const run = state.run!;
    const ttl = asHeading(el("div", "ttl", run.name), 1);
    // Only "en" and "lt" name a direction; "auto", null and anything else show none.
    const direction = run.options.direction;
    if (run.mode === "vertimas" && (direction === "en" || direction === "lt")) {
      ttl.append(el("span", null, `  ${strings.translateTo[direction]}`));
    }
    return ttl;
  }

  function optionPills(choices: [string, string][], current: string, key: "tone" | "style"): HTMLElement {
    const row = el("div", "pills");
    for (const [value, label] of choices) {
      const b = button(value === current ? "pill on" : "pill", label, () => {
        if (state.done) rerun(null, { [key]: value });
      });
      b.setAttribute("aria-pressed", String(value === current));
      row.append(b);
    }
    return row;
  }

  function sourcesLine(): HTMLElement {
    const line = el("div", "src", `${strings.sources}: `);
    for (const source of state.sources.slice(0, MAX_SOURCES)) {
      line.append(button("", source.title || source.uri, () => api.openUrl(source.uri).catch(ignore)));
    }
    return line;
  }

  /** Opens the history window; the result window steps aside for it. */
  function historyLink(): HTMLButtonElement {
    const b = button("hist-link", strings.history, () => api.openHistory().catch(ignore));
    b.title = strings.history;
    return b;
  }

  function footer(): HTMLElement {
    const run = state.run!;
    const foot = el("div", "foot");
    if (runningId(state) !== null) {
      foot.append(pressButton("lnk on", strings.cancel, closeAction));
      return foot;
    }
    if (run.mode === "laisko_analize") {
      foot.append(button("lnk on", strings.reply, () => rerun("atsakymas", { context: state.clean, tone: "mandagus" })));
    } else {
      foot.append(button("lnk on", strings.paste, paste));
    }
    foot.append(button("lnk", strings.again, () => rerun(null, {})));
    if (run.mode === "vertimas") {
      const direction = run.options.direction === "en" ? "lt" : "en";
      foot.append(button("lnk", strings.flip, () => rerun(null, { direction })));
    }
    const instruction = run.options.instruction;
    if (typeof instruction === "string" && instruction !== "") {
      foot.append(button("lnk", strings.saveAsMode, () => api.openSettings(instruction).catch(ignore)));
    }
    if (run.kept && run.continues && !continuing) {
      foot.append(
        button("lnk", strings.continueThread, () => {
          continuing = true;
          render();
          askField.focus();
        }),
      );
    }
    const copyButton: HTMLButtonElement = button("fab", strings.copy, () => copy(copyButton));
    foot.append(copyButton);
    return foot;
  }

  function render(): void {
    // Taking the page down moves the focus away; it comes back to the field.
    const hadField = doc.activeElement === askField;
    lastRender = env.now();
    syncClock();
    app.replaceChildren();
    seconds = null;
    const run = state.run;
    const card = el("div", "win");
    const head = makeHeader(run?.hotkey ? showHotkey(run.hotkey, desktop) : null, closeAction);
    head.children[1].before(historyLink());
    card.append(head);
    app.append(card);
    doc.title = run ? strings.srWindowTitle(run.name) : "Pelkora";
    live.setAttribute("aria-busy", String(runningId(state) !== null));
    if (!run) {
      env.fit();
      return;
    }

    const failure = failureOf(state);
    const body = el("div", "body");
    const danger = failure !== null || run.mode === "scam" || run.mode === "faktu_patikra";
    const main = el("div", "main");
    body.append(el("div", danger ? "accent danger" : "accent"), main);
    card.append(body);
    if (failure) {
      renderFailure(card, main, failure);
      speak(`e:${run.runId}`, `${failure.title}. ${failure.message}`, alert);
      return;
    }

    main.append(title());
    if (run.picture) main.append(pictureButton({ ...run, picture: run.picture }));
    const instruction = run.options.instruction;
    if (typeof instruction === "string" && instruction !== "") main.append(el("div", "turn-q", instruction));
    if (run.mode === "atsakymas") main.append(optionPills(strings.tones, run.options.tone ?? "mandagus", "tone"));
    if (run.mode === "perrasyti") main.append(optionPills(strings.styles, run.options.style ?? "aiskiau", "style"));

    // With follow-ups, the answers scroll together in one box.
    const threaded = state.thread.length > 0;
    const box = threaded ? el("div", "thread") : main;
    if (threaded) {
      // A scrolled box the keyboard can reach, named for what it holds.
      scrollable(box, strings.srThread);
      main.append(box);
    }
    const content = el("div", "content");
    let spokenAnswer = "";
    if (!threaded) scrollable(content, strings.srAnswer);
    content.setAttribute("aria-busy", String(!state.done));
    box.append(content);
    if (state.text === "" && !state.done) {
      const dots = el("div", "dots");
      dots.append(el("i"), el("i"), el("i"));
      content.append(dots);
      skeleton(content, WAITING_WIDTHS);
    } else {
      const panel = shownReview();
      if (panel) {
        state.clean = state.text.trim();
        spokenAnswer = state.clean;
        const row = panel.draw(content);
        if (run.mode === "perrasyti") row.prepend(changesButton());
        box.append(row);
      } else {
        const shown = present(state, content);
        if (shown.clean !== null) state.clean = shown.clean;
        spokenAnswer = spokenText(content);
        if (shown.after) box.append(shown.after);
        if (run.mode === "perrasyti" && state.done && !run.picture) {
          const row = el("div", "pills");
          row.append(changesButton());
          box.append(row);
        }
      }
    }
    for (const note of state.notes) box.append(el("div", "note", note));
    if (state.sources.length) box.append(sourcesLine());
    // Modes may go to different servers: the finished answer says whose it is.
    if (state.done && run.server !== "") box.append(el("div", "srv", strings.answeredBy(run.server)));
    // Heard as shown, not as the Markdown that Copy takes.
    const spokenTurns: string[] = [];
    for (const turn of state.thread) {
      const blocks = turnBlocks(turn);
      box.append(...blocks);
      spokenTurns.push(spokenText(blocks[1]));
    }
    announce(spokenAnswer, spokenTurns);
    const ask = askRow();
    if (ask) main.append(ask);

    const when = el("div", "when");
    const running = runningId(state) !== null;
    const last = state.thread[state.thread.length - 1];
    const doneMs = last ? last.ms : state.ms;
    seconds = el("b", null, formatSeconds(running ? env.now() - startedAt : doneMs));
    when.append(seconds, strings.sec);
    body.append(when);
    card.append(footer());

    env.fit();
    const answered = refocusAfter >= 0 && state.thread.length > refocusAfter;
    if ((hadField || answered) && askField.isConnected) {
      if (answered) refocusAfter = -1;
      askField.focus();
    }
    if (threaded) {
      if (last && !last.done) box.scrollTop = box.scrollHeight;
    } else if (state.text !== "" && !state.done) {
      followNewest(content);
    }
    shownReview()?.reveal();
  }

  /** A follow-up: its question, then its answer as Markdown, its notes or its error. */
  function turnBlocks(turn: Turn): HTMLElement[] {
    const blocks: HTMLElement[] = [el("div", "turn-q", turn.question)];
    const content = el("div", "content turn-a");
    content.setAttribute("aria-busy", String(!turn.done && !turn.error));
    blocks.push(content);
    if (turn.error) {
      content.append(el("div", "turn-err", `${turn.error.title}. ${turn.error.message}`));
    } else if (turn.text === "" && !turn.done) {
      const dots = el("div", "dots");
      dots.append(el("i"), el("i"), el("i"));
      content.append(dots);
    } else {
      let kept = turnNodes.get(turn);
      if (!kept || kept.text !== turn.text) {
        kept = { text: turn.text, nodes: renderMarkdown(turn.text) };
        turnNodes.set(turn, kept);
      }
      content.append(kept.nodes.cloneNode(true));
      // Copy and paste take the newest answer.
      if (turn.done) state.clean = turn.text.trim();
    }
    for (const note of turn.notes) blocks.push(el("div", "note", note));
    return blocks;
  }

  /** Under a whole answer: the follow-up field, or the note that the conversation is full. */
  function askRow(): HTMLElement | null {
    if (!state.done || state.error || state.text.trim() === "" || runningId(state) !== null) return null;
    if (state.run?.kept && !(state.run.continues && continuing)) return null;
    const row = el("div", "follow-row");
    if (!threadHasRoom(state)) {
      row.append(el("div", "note", strings.followUpFull));
      return row;
    }
    row.append(askField);
    if (askProblem) {
      const problem = el("div", "msg bad", askProblem);
      problem.id = askProblemId;
      problem.setAttribute("role", "alert");
      row.append(problem);
      askField.setAttribute("aria-invalid", "true");
      askField.setAttribute("aria-describedby", askProblemId);
    } else {
      askField.removeAttribute("aria-invalid");
      askField.removeAttribute("aria-describedby");
    }
    return row;
  }

  function scrollable(node: HTMLElement, name: string): void {
    node.tabIndex = 0;
    node.setAttribute("role", "region");
    node.setAttribute("aria-label", name);
  }

  /** Puts `text` in `region` unless what `key` names was said already. */
  function speak(key: string, text: string, region: HTMLElement): void {
    if (spoken.has(key) || text.trim() === "") return;
    spoken.add(key);
    region.textContent = text;
  }

  /**
   * Says what became whole since the last render: the answer with its notes
   * (the cut-off and quota notes among them), a note that came later, each
   * follow-up's answer or error.
   */
  function announce(answer: string, turns: string[]): void {
    const run = state.run;
    if (!run) return;
    const said: string[] = [];
    const say = (key: string, text: string) => {
      if (spoken.has(key) || text.trim() === "") return;
      spoken.add(key);
      said.push(text);
    };
    if (state.done) {
      say(`a:${run.runId}`, answer);
      state.notes.forEach((note, i) => say(`n:${run.runId}:${i}`, note));
    }
    state.thread.forEach((turn, k) => {
      if (turn.error) {
        speak(`t:${run.runId}:${k}`, `${turn.error.title}. ${turn.error.message}`, alert);
        return;
      }
      if (!turn.done) return;
      say(`t:${run.runId}:${k}`, turns[k] ?? "");
      turn.notes.forEach((note, i) => say(`tn:${run.runId}:${k}:${i}`, note));
    });
    if (said.length > 0) live.textContent = said.join("\n");
  }

  /**
   * Scrolls a streaming answer to its end in the render itself, so no frame
   * paints its beginning. Blocks out of sight skip layout and stand in at an
   * estimated height, which would make the end land short of the box's
   * bottom: the last blocks, as many as fill the box, are laid out for real
   * first. What filled the box last time is the first guess, so a render
   * usually forces a single layout.
   */
  function followNewest(content: HTMLElement): void {
    const blocks = content.children;
    const n = blocks.length;
    const limit = Math.min(n, MAX_SHOWN_BLOCKS); // an answer of a thousand rules costs no more
    const span = (k: number) =>
      blocks[n - 1].getBoundingClientRect().bottom - blocks[n - k].getBoundingClientRect().top;
    let shown = 0;
    const showUpTo = (k: number) => {
      for (; shown < Math.min(k, limit); shown++) blocks[n - 1 - shown].classList.add("shown");
    };
    showUpTo(tailGuess);
    // Doubling: a first render of a long answer forces a handful of layouts, not one per block.
    while (shown < limit && span(shown) < content.clientHeight) showUpTo(shown * 2);
    // Reads only, the layout is clean: what the box needed now, and one block
    // more for the text still to come.
    let needed = 1;
    while (needed < shown && span(needed) < content.clientHeight) needed++;
    tailGuess = needed + 1;
    content.scrollTop = content.scrollHeight;
  }

  function reset(payload: unknown, renderNow: boolean): boolean {
    const run = readRunInfo(payload);
    if (!run) return false;
    resetState(state, run);
    review = null;
    spoken.clear();
    live.textContent = "";
    alert.textContent = "";
    // A rewriting placed to be reviewed opens with its changes.
    changesAsked = run.review === true;
    tabbedIn = false;
    startedAt = env.now();
    askField.value = "";
    askProblem = null;
    asking = false;
    continuing = false;
    refocusAfter = -1;
    if (renderNow) render();
    return true;
  }

  // --- page handlers -----------------------------------------------------

  function onKey(event: KeyboardEvent): void {
    if (event.isComposing) return;
    if (event.key === "Escape") {
      event.preventDefault();
      closeAction();
      return;
    }
    // The first Tab of a shown answer goes straight to the follow-up field;
    // after that Tab goes in the page's own order, which leaves no control
    // out of reach (the header's come round after the last button).
    if (event.key === "Tab") {
      const active = doc.activeElement;
      const fromPage = active === null || active === doc.body;
      const shortWay = !tabbedIn && fromPage && !event.shiftKey && !shownReview() && askField.isConnected;
      tabbedIn = true;
      if (shortWay) {
        event.preventDefault();
        askField.focus();
        return;
      }
    }
    if (doc.activeElement === askField) {
      if (event.key === "Enter") {
        event.preventDefault();
        askFollowUp();
      }
      return;
    }
    if (doc.activeElement instanceof HTMLButtonElement) return;
    const panel = shownReview();
    if (panel?.key(event)) {
      event.preventDefault();
      return;
    }

    if (event.key !== "Enter" || event.shiftKey) return;
    if (!state.done || state.error) return;
    event.preventDefault();
    // With the changes on screen Enter pastes what was taken, as the review is for.
    if (panel) paste();
    else copy(null);
  }

  // Links never navigate the popup; only https addresses go to the browser.
  function onLinkClick(event: MouseEvent): void {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const link = target.closest("a, area");
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute("href") ?? "";
    if (href.startsWith("https://") && event.type === "click") api.openUrl(href).catch(ignore);
  }

  function tick(): void {
    if (runningId(state) === null || !seconds) return;
    seconds.textContent = formatSeconds(env.now() - startedAt);
  }

  // The clock runs only while a run does: a hidden popup that ticks keeps
  // waking the web process for nothing.
  let stopClock: (() => void) | null = null;
  function syncClock(): void {
    const running = runningId(state) !== null;
    if (running && !stopClock) stopClock = env.every(CLOCK_TICK_MS, tick);
    if (!running && stopClock) {
      stopClock();
      stopClock = null;
    }
  }

  // --- mounting: subscriptions first, then catch up ------------------------

  const unsubscribe = [onEvent("run:start", (payload) => reset(payload, true))];
  for (const name of RUN_EVENTS) {
    unsubscribe.push(
      onEvent(name, (payload) => {
        if (!applyEvent(state, name, payload)) return;
        // A follow-up's time counts from its question.
        if (name === "run:follow") startedAt = env.now();
        scheduleRender();
      }),
    );
  }
  doc.addEventListener("keydown", onKey);
  doc.addEventListener("click", onLinkClick, true);
  doc.addEventListener("auxclick", onLinkClick, true);

  api.resultReady().then(
    (reply) => {
      if (!isObject(reply) || !isObject(reply.start)) {
        render();
        return;
      }
      // A newer run may have started live while the reply was on its way.
      const startId = reply.start.runId;
      if (state.run && typeof startId === "number" && state.run.runId > startId) return;
      if (!reset(reply.start, false)) {
        render();
        return;
      }
      const events = Array.isArray(reply.events) ? reply.events : [];
      for (const entry of events) {
        if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
        if ((RUN_EVENTS as readonly string[]).includes(entry[0])) applyEvent(state, entry[0], entry[1]);
      }
      scheduleRender();
    },
    () => render(),
  );

  void askDesktop().then((d) => {
    desktop = d;
    if (state.run?.hotkey) scheduleRender();
  });

  return () => {
    for (const off of unsubscribe) off();
    doc.removeEventListener("keydown", onKey);
    doc.removeEventListener("click", onLinkClick, true);
    doc.removeEventListener("auxclick", onLinkClick, true);
    stopClock?.();
    live.remove();
    alert.remove();
  };
}
