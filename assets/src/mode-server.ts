// A mode's own server on the settings' modes tab: the settings' provider (no
// entry), Gemini, or another server with its address and model, the same
// shape as the general tab's choice.
import type { ProviderChoice, Settings } from "./api";
import { el } from "./shell";
import { strings } from "./strings";

type ServerPick = "default" | "gemini" | "server";

const pickOf = (p: ProviderChoice | undefined): ServerPick =>
  p === undefined ? "default" : p.kind === "openai_compatible" ? "server" : "gemini";

/**
 * What choosing `pick` makes of a mode's server: another server starts from
 * the one it had, else from the settings' own server, so the usual case is
 * one click.
 */
export function chooseModeServer(
  settings: Pick<Settings, "provider">,
  current: ProviderChoice | undefined,
  pick: ServerPick,
): ProviderChoice | undefined {
  if (pick === "default") return undefined;
  if (pick === "gemini") return { kind: "gemini" };
  if (current?.kind === "openai_compatible") return current;
  const top = settings.provider;
  return top?.kind === "openai_compatible"
    ? { kind: "openai_compatible", base_url: top.base_url ?? "", model: top.model ?? "" }
    : { kind: "openai_compatible", base_url: "", model: "" };
}

/** The chooser; `set` gets the new choice (undefined: the settings' provider) and redraws. */
export function modeServerControl(
  settings: Settings,
  current: ProviderChoice | undefined,
  set: (p: ProviderChoice | undefined) => void,
): HTMLElement {
  const wrap = el("div", "mode-server");
  // Plain buttons, as everywhere in the views: no native list to open.
  const picks = el("div", "mode-server-picks");
  picks.title = strings.modeServer;
  // A choice of one: the group says what is chosen, each button whether it is.
  picks.setAttribute("role", "group");
  picks.setAttribute("aria-label", strings.modeServer);
  for (const [value, label] of [
    ["default", strings.modeServerDefault],
    ["gemini", strings.providerGemini],
    ["server", strings.providerServer],
  ] as [ServerPick, string][]) {
    const b = el("button", value === pickOf(current) ? "on" : "", label);
    b.dataset.pick = value;
    b.setAttribute("aria-pressed", String(value === pickOf(current)));
    b.addEventListener("click", () => set(chooseModeServer(settings, current, value)));
    picks.append(b);
  }
  wrap.append(picks);
  if (current?.kind === "openai_compatible") {
    const choice = current;
    const address = el("input", "field mode-server-address");
    address.value = choice.base_url ?? "";
    address.placeholder = strings.serverAddressHint;
    address.addEventListener("input", () => (choice.base_url = address.value.trim()));
    const model = el("input", "field mode-server-model");
    model.value = choice.model ?? "";
    model.placeholder = strings.serverModel;
    model.addEventListener("input", () => (choice.model = model.value.trim()));
    wrap.append(address, model);
  }
  return wrap;
}
