import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../src/api";
import { DRAG_MESSAGE, installBridge, invoke, listen, unlisten } from "../src/bridge";
import { startApp, viewFromSearch } from "../src/main";
import { createWindowFitter, el, makeHeader, onEvent } from "../src/shell";
import { strings } from "../src/strings";
import { installFakeBridge } from "./fake-bridge";

type Host = typeof globalThis & {
  __pelkoraFakeBridge?: unknown;
  webkit?: unknown;
  chrome?: unknown;
  __pelkoraEvent?: (m: unknown) => void;
};
const host = globalThis as Host;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

afterEach(() => {
  delete host.__pelkoraFakeBridge;
  delete host.webkit;
  delete host.chrome;
  document.documentElement.className = "";
  document.body.innerHTML = "";
});

describe("strings", () => {
  it("the functions of one value build their sentences", () => {
    expect(strings.claimsChecked(3)).toBe("Patikrinta teiginių: 3.");
    expect(strings.takenOf(2, 3)).toBe("Priimta 2 iš 3");
    expect(strings.hotkeyTaken("Ctrl+Shift+1")).toBe(
      "Klavišo Ctrl+Shift+1 nepavyko užregistruoti – jį naudoja kita programa.",
    );
    expect(strings.tryText("Ctrl+Shift+1")).toBe("Pažymėk sakinį žemiau ir paspausk <b>Ctrl+Shift+1</b>.");
  });

  it("keeps the ordered choices and one description per mode", () => {
    expect(strings.tones.map(([v]) => v)).toEqual(["mandagus", "trumpas", "draugiskas", "atsisakyti"]);
    expect(strings.styles.map(([v]) => v)).toEqual(["aiskiau", "oficialiau", "draugiskiau", "trumpiau"]);
    expect(Object.keys(strings.modeDesc)).toHaveLength(10);
  });

  it("uses en dashes and ellipsis characters, never their ASCII stand-ins", () => {
    const texts = Object.values(strings).flatMap((v) =>
      typeof v === "string" ? [v] : typeof v === "object" ? JSON.stringify(v) : [],
    );
    for (const text of texts) {
      expect(text).not.toMatch(/ - |\.\.\.|\u00a0/);
    }
  });
});

describe("el", () => {
  it("sets class and text only when given, and text never becomes markup", () => {
    expect(el("div").outerHTML).toBe("<div></div>");
    expect(el("span", "", "").outerHTML).toBe("<span></span>");
    const hostile = el("p", "content", "<img src=x onerror=alert(1)>");
    expect(hostile.children).toHaveLength(0);
    expect(hostile.className).toBe("content");
  });
});

describe("makeHeader", () => {
  it.each([
    ["with a chip", "Nustatymai", ["logo", "chip", "x"]],
    ["without a chip", undefined, ["logo", "x"]],
    ["with an empty chip", "", ["logo", "x"]],
  ])("%s", (_, chip, classes) => {
    const head = makeHeader(chip);
    expect(head.className).toBe("head");
    expect(head.hasAttribute("data-drag-region")).toBe(true);
    expect([...head.children].map((c) => c.className)).toEqual(classes);
    expect(head.querySelector(".logo")?.textContent).toBe("Pelkora");
    expect(head.querySelector(".logo i")?.textContent).toBe("ra");
    const close = head.querySelector<HTMLButtonElement>(".x")!;
    expect([close.textContent, close.title]).toEqual(["✕", "Uždaryti"]);
  });

  it("the close button acts on pointer-down and hides the window by default", async () => {
    const fake = installFakeBridge();
    const onClose = vi.fn();
    const custom = makeHeader(null, onClose);
    const down = new MouseEvent("pointerdown", { bubbles: true, cancelable: true });
    custom.querySelector(".x")!.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledOnce();

    makeHeader().querySelector(".x")!.dispatchEvent(new MouseEvent("pointerdown", { cancelable: true }));
    expect(fake.calls).toEqual([["close_window", {}]]);
  });
});

describe("fitWindow", () => {
  let height = 0;
  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div>';
    document.getElementById("app")!.getBoundingClientRect = () => ({ height }) as DOMRect;
  });

  it("sends the content height plus the body padding, but only changes of more than 2 px", async () => {
    const sent: number[] = [];
    const fitter = createWindowFitter(document, async (h) => void sent.push(h));
    // content heights, each followed by one fit
    for (const h of [100, 101, 102, 103, 100.2, 97, 0]) {
      height = h;
      fitter.fit();
      await nextFrame();
    }
    expect(sent).toEqual([128, 131, 128 - 3, 28]);
  });

  it("a failing fit_height is not reported and the next change tries again", async () => {
    const send = vi.fn(() => Promise.reject("klaida"));
    const fitter = createWindowFitter(document, send);
    height = 50;
    fitter.fit();
    await nextFrame();
    height = 80;
    fitter.fit();
    await nextFrame();
    expect(send.mock.calls).toEqual([[78], [108]]);
  });
});

describe("start-up", () => {
  it.each([
    ["", "result"],
    ["?view=result", "result"],
    ["?view=menu", "menu"],
    ["?view=settings", "settings"],
    ["?view=onboarding", "onboarding"],
    ["?view=Menu", "result"],
    ["?view=", "result"],
    ["?view=%3Cscript%3E", "result"],
  ])("%s shows the %s view", (search, view) => {
    expect(viewFromSearch(search)).toBe(view);
  });

  const app = () => {
    document.body.innerHTML = '<div id="app"></div>';
    return document.getElementById("app")!;
  };

  it.each([
    ["dark", () => ({ theme: "dark" }), true],
    ["light", () => ({ theme: "light" }), false],
    ["a damaged settings value", () => ({ theme: 7 }), false],
    ["a failing get_settings", () => Promise.reject("nepavyko"), false],
    ["get_settings throwing", () => { throw "nepavyko"; }, false],
  ])("with %s the view mounts and the theme follows", async (_, handler, dark) => {
    const fake = installFakeBridge({ get_settings: handler as () => unknown });
    const root = app();
    await startApp("", root);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
    expect(root.querySelector(".win .head")).not.toBeNull();
    expect(fake.calls.map(([c]) => c).slice(0, 2)).toEqual(["get_settings", "result_ready"]);
  });

  it("loads the menu view on demand", async () => {
    const fake = installFakeBridge();
    await startApp("?view=menu", app());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.calls.map(([c]) => c)).toContain("list_modes");
    expect(fake.calls.map(([c]) => c)).not.toContain("result_ready");
  });
});

describe("bridge", () => {
  function nativeHost(reply: (message: string) => unknown) {
    const posted: string[] = [];
    const drags: string[] = [];
    host.webkit = {
      messageHandlers: {
        pelkora: { postMessage: (m: string) => (posted.push(m), reply(m)) },
        pelkoraDrag: { postMessage: (m: string) => void drags.push(m) },
      },
    };
    return { posted, drags };
  }

  it("posts one JSON message per command and parses the JSON text of the reply", async () => {
    const { posted } = nativeHost(() => Promise.resolve('{"theme":"dark","onboarded":true}'));
    await expect(api.getSettings()).resolves.toEqual({ theme: "dark", onboarded: true });
    await api.rerun(3, null, { tone: "trumpas", style: null, direction: null, context: null });
    const [first, second] = posted.map((m) => JSON.parse(m));
    expect(first).toMatchObject({ cmd: "get_settings", args: {} });
    expect(second).toMatchObject({
      cmd: "rerun",
      args: { runId: 3, mode: null, options: { tone: "trumpas", style: null, direction: null, context: null } },
    });
    expect(typeof first.id).toBe("number");
    expect(second.id).not.toBe(first.id);
  });

  it.each([
    ["an Error", () => Promise.reject(new Error("Nėra rakto")), "Nėra rakto"],
    ["a string", () => Promise.reject("Raktas netinka"), "Raktas netinka"],
    ["a thrown error", () => { throw new Error("sugedo"); }, "sugedo"],
    ["an unparsable reply", () => Promise.resolve("{nebaigta"), expect.any(String)],
  ])("a rejection with %s reaches the view as plain text", async (_, reply, text) => {
    nativeHost(reply as () => unknown);
    const reason = await invoke("list_models").then(
      () => "resolved",
      (r: unknown) => r,
    );
    expect(typeof reason).toBe("string");
    expect(reason).toEqual(text);
  });

  it("an empty reply or one with JSON null settles with null", async () => {
    nativeHost(() => Promise.resolve(""));
    await expect(api.closeWindow()).resolves.toBeNull();
    nativeHost(() => Promise.resolve("null"));
    await expect(api.resultReady()).resolves.toBeNull();
  });

  it("delivers backend events to their listeners until unsubscribed", () => {
    nativeHost(() => null);
    const seen: unknown[] = [];
    const off = onEvent("run:text", (p) => seen.push(p));
    const other = listen("menu:open", () => seen.push("menu"));
    host.__pelkoraEvent!({ event: "run:text", payload: { chunk: "a", runId: 1 } });
    host.__pelkoraEvent!({ event: "menu:open", payload: null });
    host.__pelkoraEvent!("not an event");
    host.__pelkoraEvent!({ payload: 1 });
    off();
    off();
    unlisten("menu:open", other);
    host.__pelkoraEvent!({ event: "run:text", payload: { chunk: "b", runId: 1 } });
    host.__pelkoraEvent!({ event: "menu:open", payload: null });
    expect(seen).toEqual([{ chunk: "a", runId: 1 }, "menu"]);
  });

  it("a primary press on the header starts a window move, but not on its buttons", () => {
    const { drags } = nativeHost(() => null);
    installBridge(document);
    const head = makeHeader("Ctrl+Space");
    document.body.append(head);
    const press = (target: Element, button = 0) =>
      target.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button }));
    press(head.querySelector(".logo i")!);
    press(head.querySelector(".chip")!);
    press(head.querySelector(".logo")!, 2);
    press(head.querySelector(".x")!);
    document.body.append(el("div", "body"));
    press(document.querySelector(".body")!);
    expect(drags).toEqual(["", ""]);
  });

  describe("under WebView2", () => {
    // The window's channel: what the page posts, and a way to answer as the
    // backend does, with a JSON value delivered as a message event.
    function webView2Host() {
      const posted: string[] = [];
      const listeners: ((event: { data: unknown }) => void)[] = [];
      host.chrome = {
        webview: {
          postMessage: (m: string) => void posted.push(m),
          addEventListener: (_: string, fn: (event: { data: unknown }) => void) => void listeners.push(fn),
        },
      };
      const send = (data: unknown) => listeners.forEach((fn) => fn({ data }));
      const call = (i: number) => JSON.parse(posted[i]) as { id: number; cmd: string; args: unknown };
      return { posted, send, call, listeners };
    }

    it("settles each call by its id, in whatever order the answers come", async () => {
      const { send, call } = webView2Host();
      const settings = api.getSettings();
      const models = invoke("list_models", { key: "k" });
      const closing = api.closeWindow();
      expect(call(0)).toMatchObject({ cmd: "get_settings", args: {} });
      expect(call(1)).toMatchObject({ cmd: "list_models", args: { key: "k" } });
      expect(new Set([call(0).id, call(1).id, call(2).id]).size).toBe(3);

      send({ id: call(1).id, ok: false, error: "Raktas netinka" });
      send({ id: 999_999, ok: true, value: "nobody asked" });
      send({ id: call(0).id, ok: true, value: { theme: "dark" } });
      send({ id: call(0).id, ok: true, value: "a second answer is ignored" });
      send({ id: call(2).id, ok: true });
      await expect(settings).resolves.toEqual({ theme: "dark" });
      await expect(models).rejects.toBe("Raktas netinka");
      await expect(closing).resolves.toBeNull();
    });

    it.each([
      ["an error object", { message: "sugedo" }, "sugedo"],
      ["no error at all", undefined, expect.any(String)],
    ])("a rejection with %s still reaches the view as text", async (_, error, text) => {
      const { send, call } = webView2Host();
      const pending = invoke("save_settings");
      send({ id: call(0).id, ok: false, error });
      const reason = await pending.then(() => "resolved", (r: unknown) => r);
      expect(typeof reason).toBe("string");
      expect(reason).toEqual(text);
    });

    it("a channel that throws on posting rejects the call", async () => {
      host.chrome = {
        webview: {
          postMessage: () => {
            throw new Error("kanalas uždarytas");
          },
          addEventListener: () => undefined,
        },
      };
      await expect(invoke("get_settings")).rejects.toBe("kanalas uždarytas");
    });

    it("delivers events posted by the backend and ignores stray messages", async () => {
      const { send, call, listeners } = webView2Host();
      const seen: unknown[] = [];
      const off = onEvent("run:text", (p) => seen.push(p));
      const pending = invoke("result_ready");
      // Listening and calling share one subscription to the channel.
      expect(listeners).toHaveLength(1);
      send({ event: "run:text", payload: { chunk: "a", runId: 1 } });
      send("not an object");
      send(null);
      send({ id: String(call(0).id), ok: true, value: "an id as text matches no call" });
      send({ event: "menu:open", payload: null });
      off();
      send({ event: "run:text", payload: { chunk: "b", runId: 1 } });
      expect(seen).toEqual([{ chunk: "a", runId: 1 }]);
      send({ id: call(0).id, ok: true, value: null });
      await expect(pending).resolves.toBeNull();
    });

    it("a press on the header asks the backend to drag the window", () => {
      const { posted } = webView2Host();
      installBridge(document);
      const head = makeHeader("");
      document.body.append(head);
      head.querySelector(".logo")!.dispatchEvent(
        new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0 }),
      );
      head.querySelector(".x")!.dispatchEvent(
        new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0 }),
      );
      // The close button's press is a call, not a drag.
      expect(posted[0]).toBe(DRAG_MESSAGE);
      expect(posted.slice(1).map((m) => (JSON.parse(m) as { cmd: string }).cmd)).toEqual(["close_window"]);
    });
  });
});
