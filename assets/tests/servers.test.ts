import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings, installFakeBridge, type CommandHandler, type FakeBridge } from "./fake-bridge";
import { mountSettings } from "../src/settings";
import { mountOnboarding } from "../src/onboarding";
import { PRESETS, readPresets } from "../src/servers";
import type { Settings } from "../src/api";

const flush = async () => {
  for (let i = 0; i < 3; i++) await new Promise<void>((resolve) => setTimeout(resolve, 0));
};

let bridge: FakeBridge;
let unmount: () => void = () => {};

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = <T extends Element = HTMLElement>(sel: string) => [...document.querySelectorAll<T>(sel)];
const byText = (sel: string, text: string) => {
  const found = $$(sel).find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${sel} with ${text}`);
  return found;
};
const lineOf = (label: string) => $$(".line").find((l) => l.firstElementChild?.firstChild?.textContent === label)!;

const LLAMA_RUNS: CommandHandler = () => [
  { name: "Ollama", base_url: "http://localhost:11434/v1", running: false },
  { name: "llama.cpp", base_url: "http://localhost:8080/v1", running: true },
  { name: "LM Studio", base_url: "http://localhost:1234/v1", running: false },
];

async function mountGeneral(handlers: Record<string, CommandHandler> = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge(handlers);
  unmount = await mountSettings(document.getElementById("app")!);
  await flush();
  byText(".tabs button", "Bendri").click();
  await flush();
}

async function save(): Promise<Settings> {
  byText(".fab", "Išsaugoti").click();
  await flush();
  const sent = bridge.callsOf("save_settings");
  return sent[sent.length - 1].settings as Settings;
}

afterEach(() => unmount());

describe("provider choice in the settings", () => {
  it("Gemini by default: its model list, nothing of another server, nothing saved of it", async () => {
    await mountGeneral({ server_presets: LLAMA_RUNS });
    expect(byText(".seg button", "Gemini").className).toBe("on");
    expect(lineOf("Modelis").querySelector("select")).not.toBeNull();
    expect(lineOf("Serverio adresas")).toBeUndefined();
    expect((await save()).provider).toBeUndefined();
  });

  it("another server starts at the local one that runs, lists its models and is saved", async () => {
    await mountGeneral({
      server_presets: LLAMA_RUNS,
      list_server_models: (args) => (args.base_url === "http://localhost:8080/v1" ? ["qwen3", "llama3.2"] : []),
    });
    byText(".seg button", "Kitas serveris").click();
    await flush();
    expect($$(".presets button").map((b) => [b.textContent, b.className])).toEqual([
      ["llama.cpp – veikia", "lnk on"],
      ["Ollama", "lnk"],
      ["LM Studio", "lnk"],
    ]);
    expect(lineOf("Serverio adresas").querySelector("input")!.value).toBe("http://localhost:8080/v1");
    const model = lineOf("Modelis").querySelector("input")!;
    expect(model.value).toBe("qwen3");
    expect([...$$<HTMLOptionElement>("datalist option")].map((o) => o.value)).toEqual(["qwen3", "llama3.2"]);
    expect(lineOf("Raktas (nebūtinas)").querySelector("small")!.textContent).toBe(
      "Vietiniams serveriams rakto nereikia",
    );
    expect($(".pane .note")!.textContent).toContain("faktų patikra kitame serveryje atliekama be jos");
    expect((await save()).provider).toEqual({
      kind: "openai_compatible",
      base_url: "http://localhost:8080/v1",
      model: "qwen3",
    });

    // Back to Gemini: the other server leaves the record.
    byText(".seg button", "Gemini").click();
    expect((await save()).provider).toBeUndefined();
  });

  it("a typed address and model are kept; a list that fails says why and the model can still be typed", async () => {
    const settings: Settings = {
      ...defaultSettings(),
      provider: { kind: "openai_compatible", base_url: "https://api.example.com/v1", model: "old" },
    };
    await mountGeneral({
      get_settings: () => settings,
      // Never answered: the view does not wait for the probe.
      server_presets: () => new Promise(() => {}),
      list_server_models: () => {
        throw "Serveris nepriima rakto.";
      },
    });
    expect(byText(".seg button", "Kitas serveris").className).toBe("on");
    expect($$(".presets button").map((b) => b.textContent)).toEqual(PRESETS.map((p) => p.name));
    expect(lineOf("Modelis").querySelector("small")!.textContent).toBe("Serveris nepriima rakto.");
    const address = lineOf("Serverio adresas").querySelector("input")!;
    address.value = " http://192.168.1.5:8000/v1 ";
    address.dispatchEvent(new Event("input"));
    address.dispatchEvent(new Event("change"));
    await flush();
    const model = lineOf("Modelis").querySelector("input")!;
    model.value = "mistral-small";
    model.dispatchEvent(new Event("input"));
    expect((await save()).provider).toEqual({
      kind: "openai_compatible",
      base_url: "http://192.168.1.5:8000/v1",
      model: "mistral-small",
    });
    expect(bridge.callsOf("list_server_models").map((a) => a.base_url)).toEqual([
      "https://api.example.com/v1",
      "http://192.168.1.5:8000/v1",
    ]);
  });

  it("the key is checked and kept under the server's address, or the server's refusal is shown", async () => {
    let refuse = true;
    await mountGeneral({
      get_settings: () => ({
        ...defaultSettings(),
        provider: { kind: "openai_compatible", base_url: "https://api.example.com/v1", model: "m" },
      }),
      set_server_key: () => {
        if (refuse) throw "Serveris nepriima rakto.";
        return "works";
      },
      has_server_key: () => !refuse,
    });
    const key = () => $<HTMLInputElement>(".server-key input")!;
    expect(key().type).toBe("password");
    key().value = "sk-1";
    key().dispatchEvent(new Event("input"));
    byText(".server-key button", "Išsaugoti raktą").click();
    await flush();
    expect($(".server-key .msg")!.textContent).toBe("Serveris nepriima rakto.");
    expect(key().value).toBe("sk-1");

    refuse = false;
    byText(".server-key button", "Išsaugoti raktą").click();
    await flush();
    expect(bridge.callsOf("set_server_key")).toEqual([
      { base_url: "https://api.example.com/v1", key: "sk-1", model: "m" },
      { base_url: "https://api.example.com/v1", key: "sk-1", model: "m" },
    ]);
    expect($(".server-key .msg")!.textContent).toBe("✓ Veikia");
    expect(key().value).toBe("");
    expect(lineOf("Raktas (nebūtinas)").querySelector("small")!.textContent).toBe("Raktas išsaugotas raktinėje");
    // The key never enters the settings record.
    expect(JSON.stringify(await save())).not.toContain("sk-1");
  });

  it("says '✓ Veikia' only for a key the server took; a key it could not check or needs none of is said so", async () => {
    const answers: Record<string, [string, string]> = {
      works: ["msg ok", "✓ Veikia"],
      unchecked: [
        "msg",
        "Raktas išsaugotas, bet nepatikrintas: serveris modelių sąrašą rodo ir be rakto. Pasirink modelį ir išsaugok raktą dar kartą – tada jį patikrinsime.",
      ],
      not_needed: ["msg ok", "Raktas išsaugotas, bet šiam serveriui jo nereikia: jis atsako ir be rakto."],
    };
    for (const [answer, [cls, text]] of Object.entries(answers)) {
      unmount();
      await mountGeneral({
        get_settings: () => ({
          ...defaultSettings(),
          provider: { kind: "openai_compatible", base_url: "https://openrouter.ai/api/v1", model: "" },
        }),
        set_server_key: () => answer,
      });
      const key = $<HTMLInputElement>(".server-key input")!;
      key.value = "sk-or-1";
      key.dispatchEvent(new Event("input"));
      byText(".server-key button", "Išsaugoti raktą").click();
      await flush();
      expect($(".server-key .msg")!.className).toBe(cls);
      expect($(".server-key .msg")!.textContent).toBe(text);
    }
  });

  it("the key tab does not ask another server's user for a Gemini key", async () => {
    document.body.innerHTML = '<div id="app"></div>';
    bridge = installFakeBridge({
      get_settings: () => ({
        ...defaultSettings(),
        provider: { kind: "openai_compatible", base_url: "http://localhost:11434/v1", model: "llama3.2" },
      }),
      key_hint: () => null,
    });
    unmount = await mountSettings(document.getElementById("app")!);
    await flush();
    byText(".tabs button", "Raktas").click();
    await flush();
    expect($(".pane .line")!.textContent).toContain("Gemini rakto nereikia: atsakymai ateina iš kito serverio");
    expect($(".pane")!.textContent).not.toContain("Rakto dar nėra");
  });

  it("readPresets puts running servers first and falls back to the plain list", () => {
    expect(readPresets(null)).toBe(PRESETS);
    expect(readPresets([{ name: 1 }])).toBe(PRESETS);
    expect(readPresets(LLAMA_RUNS({})).map((p) => p.name)).toEqual(["llama.cpp", "Ollama", "LM Studio"]);
  });
});

describe("onboarding's second road", () => {
  async function mountOnboard(handlers: Record<string, CommandHandler> = {}) {
    document.body.innerHTML = '<div id="app"></div>';
    bridge = installFakeBridge(handlers);
    await mountOnboarding(document.getElementById("app")!);
    await flush();
  }

  it("offers a local server found running beside the key, and takes it with its first model", async () => {
    await mountOnboard({ server_presets: LLAMA_RUNS, list_server_models: () => ["qwen3"] });
    byText(".foot .fab", "Pradėti →").click();
    expect($(".ttl")!.textContent).toBe("Nemokamas Gemini raktas");
    expect($(".local .content")!.textContent).toBe(
      "Kompiuteryje veikia llama.cpp – atsakymai gali ateiti iš jo, be rakto.",
    );
    byText(".local button", "Naudoti llama.cpp").click();
    await flush();
    const saved = bridge.callsOf("save_settings")[0].settings as Settings;
    expect(saved.provider).toEqual({ kind: "openai_compatible", base_url: "http://localhost:8080/v1", model: "qwen3" });
    expect($(".ttl")!.textContent).toBe("Išbandyk");
    expect(bridge.callsOf("set_api_key")).toHaveLength(0);
  });

  it("takes the local server into the settings as they are then, not as the onboarding opened with", async () => {
    const later = {
      ...defaultSettings(),
      own_modes: [
        { id: "bilietas", name: "Bilietas", description: "", instruction: "Paversk užduotimi.", place: "window", hotkey: null, enabled: true },
      ],
    };
    let asked = 0;
    await mountOnboard({
      server_presets: LLAMA_RUNS,
      list_server_models: () => ["qwen3"],
      // A mode added in the settings while the onboarding stays open.
      get_settings: () => (asked++ === 0 ? defaultSettings() : later),
    });
    byText(".foot .fab", "Pradėti →").click();
    byText(".local button", "Naudoti llama.cpp").click();
    await flush();
    const saved = bridge.callsOf("save_settings")[0].settings as Settings;
    expect(saved.own_modes).toEqual(later.own_modes);
    expect(saved.provider).toEqual({ kind: "openai_compatible", base_url: "http://localhost:8080/v1", model: "qwen3" });
  });

  it("without a running server only the key road shows; a chosen server skips the key", async () => {
    await mountOnboard();
    byText(".foot .fab", "Pradėti →").click();
    expect($(".local")!.childElementCount).toBe(0);

    await mountOnboard({
      get_settings: () => ({ ...defaultSettings(), provider: { kind: "openai_compatible", base_url: "x", model: "m" } }),
    });
    expect($(".ttl")!.textContent).toBe("Išbandyk");
  });
});
