// Pieces every view shares: the element builder, the header bar, window
// fitting and event subscription.

import { api } from "./api";
import { listen, unlisten } from "./bridge";
import { strings } from "./strings";

/** Creates an element; text always enters as text, never as markup. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  cls?: string | null,
  text?: string | null,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = text;
  return node;
}

let lastId = 0;

/** A page-unique id, for tying a label, hint or message to its control. */
export function uid(prefix: string): string {
  lastId += 1;
  return `${prefix}-${lastId}`;
}

/** Text for assistive technology only: out of sight, still read. */
export function srText(text: string): HTMLSpanElement {
  return el("span", "sr-only", text);
}

/** Marks an existing element as a heading of `level` without changing its look. */
export function asHeading<T extends HTMLElement>(node: T, level: number): T {
  node.setAttribute("role", "heading");
  node.setAttribute("aria-level", String(level));
  return node;
}

function hideWindow(): void {
  api.closeWindow().catch(() => {});
}

/**
 * The header bar: logo, optional chip, close button. The close button acts
 * on pointer-down so a press starts no drag and no focus change; the result
 * view passes its own close action (it cancels a running run first).
 */
export function makeHeader(chip?: string | null, onClose: () => void = hideWindow): HTMLDivElement {
  const head = el("div", "head");
  head.setAttribute("data-drag-region", "");
  const logo = el("span", "logo", "Pelko");
  logo.append(el("i", null, "ra"));
  // Read as one word, not "Pelko" and "ra".
  logo.setAttribute("aria-label", "Pelkora");
  logo.setAttribute("role", "img");
  head.append(logo);
  if (chip) head.append(el("span", "chip", chip));
  const close = el("button", "x", "✕");
  close.type = "button";
  close.title = strings.close;
  close.setAttribute("aria-label", strings.close);
  close.setAttribute("aria-keyshortcuts", "Escape");
  close.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    onClose();
  });
  head.append(close);
  return head;
}

// Top and bottom padding of the body around the card.
const BODY_PADDING = 10 + 18;

export interface WindowFitter {
  fit(): void;
}

/**
 * Keeps the native window as tall as the content. Only changes of more than
 * 2 px are sent, so a streaming answer does not flood the backend.
 */
export function createWindowFitter(
  doc: Document = document,
  sendHeight: (height: number) => Promise<unknown> = api.fitHeight,
): WindowFitter {
  let lastSent = 0;
  let observing = false;

  function measure(): void {
    const app = doc.getElementById("app");
    if (!app) return;
    const height = Math.ceil(app.getBoundingClientRect().height + BODY_PADDING);
    if (Math.abs(height - lastSent) <= 2) return;
    lastSent = height;
    sendHeight(height).catch(() => {});
  }

  function fit(): void {
    const view = doc.defaultView;
    if (!observing) {
      observing = true;
      const app = doc.getElementById("app");
      if (app && view && "ResizeObserver" in view) {
        new view.ResizeObserver(() => measure()).observe(app);
      }
    }
    if (view?.requestAnimationFrame) view.requestAnimationFrame(() => measure());
    else measure();
  }

  return { fit };
}

let pageFitter: WindowFitter | null = null;

/** Fits the window height to the content; call after every render. */
export function fitWindow(): void {
  pageFitter ??= createWindowFitter();
  pageFitter.fit();
}

/** Subscribes to a backend event; returns the unsubscribe function. */
export function onEvent(name: string, handler: (payload: unknown) => void): () => void {
  const id = listen(name, handler);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    unlisten(name, id);
  };
}
