// The one place that knows how the page talks to the native side. Everything
// else goes through invoke/listen/unlisten.

export type EventHandler = (payload: unknown) => void;

/** What tests and screenshots put on globalThis.__pelkoraFakeBridge. */
export interface FakeTransport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(name: string, handler: EventHandler): number;
  unlisten(name: string, id: number): void;
}

interface ScriptHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

/** WebView2's channel: strings go out, the backend's JSON values come back as message events. */
export interface WebView2Channel {
  postMessage(message: string): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

interface WebkitHost {
  webkit?: { messageHandlers?: Record<string, ScriptHandler | undefined> };
  chrome?: { webview?: WebView2Channel };
  __pelkoraEvent?: (message: unknown) => void;
  __pelkoraFakeBridge?: FakeTransport;
}

/** What a WebView2 page posts to have its window dragged by the header. */
export const DRAG_MESSAGE = "pelkora:drag";

const host = globalThis as unknown as WebkitHost;

function fake(): FakeTransport | undefined {
  return host.__pelkoraFakeBridge;
}

/** Any rejection reason becomes the plain text the views show. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

let nextCallId = 1;

// WebView2 answers a call with a message of its own, {id, ok, value|error},
// matched here to the promise the call returned.
const pendingCalls = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
let attachedChannel: WebView2Channel | undefined;

function onChannelMessage(event: { data: unknown }): void {
  const message = event.data;
  if (!message || typeof message !== "object") return;
  if ("event" in message) {
    dispatch(message);
    return;
  }
  const { id, ok, value, error } = message as { id?: unknown; ok?: unknown; value?: unknown; error?: unknown };
  if (typeof id !== "number") return;
  const call = pendingCalls.get(id);
  if (!call) return;
  pendingCalls.delete(id);
  if (ok === true) {
    call.resolve(value ?? null);
  } else {
    call.reject(typeof error === "string" ? error : errorText(error));
  }
}

function webView2(): WebView2Channel | undefined {
  const channel = host.chrome?.webview;
  if (channel && attachedChannel !== channel) {
    channel.addEventListener("message", onChannelMessage);
    attachedChannel = channel;
  }
  return channel;
}

function nativeInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = host.webkit?.messageHandlers?.pelkora;
  if (!handler) {
    const channel = webView2();
    if (!channel) return Promise.reject("Nėra ryšio su programa");
    const id = nextCallId++;
    return new Promise((resolve, reject) => {
      pendingCalls.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ id, cmd, args }));
      } catch (reason) {
        pendingCalls.delete(id);
        reject(reason);
      }
    });
  }
  const message = JSON.stringify({ id: nextCallId++, cmd, args });
  return Promise.resolve(handler.postMessage(message)).then((reply) => {
    if (typeof reply !== "string") return reply ?? null;
    if (reply === "") return null;
    return JSON.parse(reply) as unknown;
  });
}

/** Calls a backend command; rejects with a plain string, always. */
export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  let pending: Promise<unknown>;
  try {
    const transport = fake();
    pending = transport ? transport.invoke(cmd, args) : nativeInvoke(cmd, args);
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
  return pending.then(
    (value) => (value === undefined ? null : value),
    (reason: unknown) => Promise.reject(errorText(reason)),
  );
}

// Native events: under WebKit the backend evaluates
// window.__pelkoraEvent({event, payload}); WebView2 posts the same object.
const listeners = new Map<string, Map<number, EventHandler>>();
let nextListenerId = 1;

function dispatch(message: unknown): void {
  if (!message || typeof message !== "object") return;
  const { event, payload } = message as { event?: unknown; payload?: unknown };
  if (typeof event !== "string") return;
  const forName = listeners.get(event);
  if (!forName) return;
  // Copy: a handler may unsubscribe while we iterate.
  for (const handler of [...forName.values()]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

function installEventEntry(): void {
  if (!host.__pelkoraEvent) host.__pelkoraEvent = dispatch;
  webView2();
}

export function listen(name: string, handler: EventHandler): number {
  const transport = fake();
  if (transport) return transport.listen(name, handler);
  installEventEntry();
  const id = nextListenerId++;
  let forName = listeners.get(name);
  if (!forName) {
    forName = new Map();
    listeners.set(name, forName);
  }
  forName.set(id, handler);
  return id;
}

export function unlisten(name: string, id: number): void {
  const transport = fake();
  if (transport) {
    transport.unlisten(name, id);
    return;
  }
  listeners.get(name)?.delete(id);
}

// Window dragging by the header: the backend starts a move when asked.
const NOT_A_HANDLE = "button, input, select, textarea, a, [data-no-drag]";

function onPointerDown(event: PointerEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const region = target.closest("[data-drag-region]");
  if (!region) return;
  const control = target.closest(NOT_A_HANDLE);
  if (control && region.contains(control)) return;
  try {
    const drag = host.webkit?.messageHandlers?.pelkoraDrag;
    if (drag) {
      void drag.postMessage("");
    } else {
      host.chrome?.webview?.postMessage(DRAG_MESSAGE);
    }
  } catch {
    // Not in the native window (tests, screenshots): nothing to move.
  }
}

let bridgeInstalled = false;

/** Installs the event entry point and the drag handler once per page. */
export function installBridge(doc: Document = document): void {
  if (bridgeInstalled) return;
  bridgeInstalled = true;
  installEventEntry();
  doc.addEventListener("pointerdown", onPointerDown, true);
}
