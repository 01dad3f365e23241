// The settings' other server: its address (or a local preset), its model and
// its optional key. The presets are asked once when the settings open; the
// view never waits for them.
import { api } from "./api";
import type { ProviderChoice, ServerPreset, Settings } from "./api";
import { el } from "./shell";
import { strings } from "./strings";

/** The three local servers offered before anyone has asked them. */
export const PRESETS: ServerPreset[] = [
  { name: "Ollama", base_url: "http://localhost:11434/v1", running: false },
  { name: "llama.cpp", base_url: "http://localhost:8080/v1", running: false },
  { name: "LM Studio", base_url: "http://localhost:1234/v1", running: false },
];

/** The presets as the backend answered, running ones first; the plain list when the answer is no list. */
export function readPresets(answer: unknown): ServerPreset[] {
  if (!Array.isArray(answer)) return PRESETS;
  const read = answer.filter(
    (p): p is ServerPreset =>
      typeof p === "object" && p !== null && typeof p.name === "string" && typeof p.base_url === "string",
  );
  if (read.length === 0) return PRESETS;
  const list = read.map((p) => ({ name: p.name, base_url: p.base_url, running: p.running === true }));
  return [...list.filter((p) => p.running), ...list.filter((p) => !p.running)];
}

export const usesServer = (settings: Settings) => settings.provider?.kind === "openai_compatible";

/** Switches the record to another server, starting at the first local one that runs. */
export function chooseServer(settings: Settings, presets: ServerPreset[]): ProviderChoice {
  const current = settings.provider;
  if (current?.kind === "openai_compatible") return current;
  const first = presets.find((p) => p.running) ?? presets[0] ?? PRESETS[0];
  const choice: ProviderChoice = { kind: "openai_compatible", base_url: first.base_url, model: "" };
  settings.provider = choice;
  return choice;
}

type Line = (label: string, hint: string | null, control: Node | null) => HTMLElement;

const errorText = (e: unknown) => (typeof e === "string" ? e : String(e));

/** What a kept key's check tells the user: "✓ Veikia" only for a key the server took. */
export function keyCheckMessage(check: unknown): [string, string] {
  if (check === "unchecked") return ["msg", strings.serverKeyUnchecked];
  if (check === "not_needed") return ["msg ok", strings.serverKeyNotNeeded];
  return ["msg ok", strings.keyWorks];
}

export interface ServerPane {
  /** The server's lines for the general tab. */
  render(pane: HTMLElement, settings: Settings, line: Line): void;
  presets(): ServerPreset[];
}

/** `redraw` draws the general tab again, and only while it is shown. */
export function makeServerPane(redraw: () => void): ServerPane {
  let presets = PRESETS;
  // Per address: the model list (or why there is none) and whether a key is kept.
  const models = new Map<string, string[] | string>();
  const keys = new Map<string, boolean>();
  let keyTyped = "";
  let keyMessage: [string, string] = ["msg", ""];

  api.serverPresets().then((answer) => {
    presets = readPresets(answer);
    redraw();
  }, () => {});

  function ask(base: string): void {
    if (base === "" || models.has(base)) return;
    models.set(base, []);
    api.listServerModels(base).then(
      (answer) => {
        const list = Array.isArray(answer) ? answer.filter((m): m is string => typeof m === "string") : [];
        models.set(base, list);
        redraw();
      },
      (e) => {
        models.set(base, errorText(e));
        redraw();
      },
    );
    api.hasServerKey(base).then(
      (answer) => {
        keys.set(base, answer === true);
        redraw();
      },
      () => {},
    );
  }

  function render(pane: HTMLElement, settings: Settings, line: Line): void {
    const choice = chooseServer(settings, presets);
    const base = choice.base_url ?? "";
    ask(base);

    const address = el("input", "field");
    address.type = "text";
    address.value = base;
    address.spellcheck = false;
    address.style.width = "230px";
    // Typing keeps the text through a redraw; leaving the field asks the server.
    address.addEventListener("input", () => {
      choice.base_url = address.value.trim();
    });
    address.addEventListener("change", () => {
      choice.base_url = address.value.trim();
      keyMessage = ["msg", ""];
      redraw();
    });

    const presetRow = el("div", "presets");
    for (const p of presets) {
      const label = p.running ? `${p.name} – ${strings.serverRunning}` : p.name;
      const b = el("button", p.base_url === base ? "lnk on" : "lnk", label);
      b.addEventListener("click", () => {
        choice.base_url = p.base_url;
        keyMessage = ["msg", ""];
        redraw();
      });
      presetRow.append(b);
    }

    const known = models.get(base);
    const listed = Array.isArray(known) ? known : [];
    if ((choice.model ?? "") === "" && listed.length > 0) choice.model = listed[0];
    const model = el("input", "field");
    model.type = "text";
    model.value = choice.model ?? "";
    model.placeholder = strings.serverModelPlaceholder;
    model.spellcheck = false;
    model.style.width = "230px";
    const options = el("datalist");
    options.id = "server-models";
    for (const m of listed) {
      const option = el("option");
      option.value = m;
      options.append(option);
    }
    model.setAttribute("list", options.id);
    model.addEventListener("input", () => {
      choice.model = model.value.trim();
    });
    const modelHint = typeof known === "string" ? known : listed.length > 0 ? strings.serverModelListed : strings.serverModelTyped;

    const key = el("input", "field");
    key.type = "password";
    key.placeholder = strings.serverKeyPlaceholder;
    key.autocomplete = "off";
    key.spellcheck = false;
    key.value = keyTyped;
    key.addEventListener("input", () => {
      keyTyped = key.value;
    });
    const keyMsg = el("div", keyMessage[0], keyMessage[1]);
    const saveKey = el("button", "lnk on", strings.serverKeySave);
    saveKey.addEventListener("click", () => {
      keyMessage = ["msg", strings.keyChecking];
      keyMsg.className = keyMessage[0];
      keyMsg.textContent = keyMessage[1];
      api.setServerKey(base, keyTyped, choice.model ?? "").then(
        (check) => {
          // An empty key takes the kept one away.
          keys.set(base, keyTyped.trim() !== "");
          keyMessage = keyTyped.trim() === "" ? ["msg ok", ""] : keyCheckMessage(check);
          keyTyped = "";
          models.delete(base);  // a key may open a longer list
          redraw();
        },
        (e) => {
          keyMessage = ["msg bad", errorText(e)];
          redraw();
        },
      );
    });
    const keyBox = el("div", "server-key");
    keyBox.append(key, saveKey, keyMsg);

    pane.append(
      line(strings.serverAddress, strings.serverAddressHint, address),
      presetRow,
      line(strings.serverModel, modelHint, model),
      options,
      line(strings.serverKey, keys.get(base) ? strings.serverKeyStored : strings.serverKeyHint, null),
      keyBox,
      el("div", "note", strings.serverNote),
    );
  }

  return { render, presets: () => presets };
}
