// The own modes on the settings' modes tab: their rows after the built-in
// ones, the small form that adds or edits one, and the delete confirmation.
import type { OwnMode, Settings } from "./api";
import { applyRecorded, hotkeyHolder } from "./hotkeys";
import { formProblem, newOwnId, OWN_MODES_MAX, ownModesOf, ownTarget, retiredIdsOf } from "./own-modes";
import { modeServerControl } from "./mode-server";
import { el, uid } from "./shell";
import { strings } from "./strings";

/** The controls of the settings view the section is drawn with. */
export interface OwnModesControls {
  settings: Settings;
  /** `label` names the switch for a screen reader. */
  toggle(on: boolean, flip: () => void, label?: string): HTMLElement;
  segment(pairs: [string, string][], current: string, set: (v: string) => void): HTMLElement;
  /** `label` says whose hotkey it is. */
  hotkeyButton(target: string, hotkey: string | null, label?: string): HTMLElement;
  render(): void;
  /** The name of a hotkey's holder, for the form's refusal. */
  nameOf(target: string): string;
}

/** The hotkey target of the form's own hotkey button, kept apart until the form is confirmed. */
export const DRAFT_TARGET = "own-draft";

type Draft = Omit<OwnMode, "id" | "enabled"> & { id: string | null };

export interface OwnModesSection {
  draw(pane: HTMLElement): void;
  /** A hotkey recorded (or cleared, null) for the form; the holder when another has it. */
  recordDraft(hotkey: string | null): string | null;
  /** Opens the form for a new mode with this instruction filled in (false: no room for one). */
  startWith(instruction: string): boolean;
}

/** The form's mode as a hotkey target: its own hotkey is no clash with itself. */
const draftTarget = (d: Draft) => (d.id === null ? DRAFT_TARGET : ownTarget(d.id));

export function ownModesSection(c: OwnModesControls): OwnModesSection {
  let draft: Draft | null = null;
  let problem: string | null = null;
  let deleting: string | null = null;

  const list = (): OwnMode[] => {
    if (!Array.isArray(c.settings.own_modes)) c.settings.own_modes = [];
    return c.settings.own_modes;
  };
  const both = (): [string, string][] => [
    ["window", strings.inWindow],
    ["inline", strings.inline],
  ];

  function openForm(mode: OwnMode | null): void {
    draft = mode
      ? { ...mode }
      : { id: null, name: "", description: "", instruction: "", place: "window", hotkey: null };
    problem = null;
    deleting = null;
    c.render();
  }

  function confirm(d: Draft): void {
    const values = { ...d, name: d.name.trim(), description: d.description.trim() };
    problem = formProblem(values);
    if (problem !== null) {
      c.render();
      return;
    }
    const holder = values.hotkey === null ? null : hotkeyHolder(c.settings, draftTarget(d), values.hotkey);
    if (holder !== null && values.hotkey !== null) {
      problem = strings.hotkeyHeld(values.hotkey, c.nameOf(holder));
      c.render();
      return;
    }
    const modes = list();
    let mode = modes.find((m) => m.id === d.id);
    if (!mode) {
      const taken = [...modes.map((m) => m.id), ...retiredIdsOf(c.settings)];
      mode = { id: newOwnId(values.name, taken), enabled: true } as OwnMode;
      modes.push(mode);
    }
    mode.name = values.name;
    mode.description = values.description;
    mode.instruction = values.instruction;
    mode.place = values.place;
    mode.hotkey = null;
    if (values.hotkey !== null) applyRecorded(c.settings, ownTarget(mode.id), values.hotkey);
    draft = null;
    c.render();
  }

  function row(mode: OwnMode): HTMLElement {
    const enabled = mode.enabled === true;
    const r = el("div", enabled ? "row own" : "row own off");
    const name = el("div", "nm", mode.name);
    name.append(el("small", "", typeof mode.description === "string" ? mode.description : ""));
    const actions = el("div", "own-actions");
    if (deleting === mode.id) {
      const yes = el("button", "lnk on", strings.ownDelete);
      yes.addEventListener("click", () => {
        c.settings.own_modes = list().filter((m) => m !== mode);
        // Its id is never given again: a binding or an old answer may name it.
        c.settings.retired_own_ids = [...retiredIdsOf(c.settings).filter((id) => id !== mode.id), mode.id];
        deleting = null;
        c.render();
      });
      const no = el("button", "lnk", strings.cancel);
      no.addEventListener("click", () => {
        deleting = null;
        c.render();
      });
      actions.append(el("span", "ask", strings.ownDeleteAsk(mode.name)), yes, no);
    } else {
      const edit = el("button", "lnk", strings.ownEdit);
      edit.addEventListener("click", () => openForm(mode));
      const del = el("button", "lnk", strings.ownDelete);
      del.addEventListener("click", () => {
        deleting = mode.id;
        c.render();
      });
      actions.append(edit, del);
    }
    name.append(
      modeServerControl(c.settings, mode.provider, (p) => {
        if (p === undefined) delete mode.provider;
        else mode.provider = p;
        c.render();
      }),
      actions,
    );
    r.append(
      c.toggle(
        enabled,
        () => {
          mode.enabled = !enabled;
        },
        mode.name,
      ),
      name,
      c.hotkeyButton(ownTarget(mode.id), mode.hotkey ?? null, mode.name),
      c.segment(both(), mode.place === "inline" ? "inline" : "window", (v) => {
        mode.place = v as OwnMode["place"];
      }),
    );
    return r;
  }

  function field(label: string, control: HTMLElement): HTMLElement {
    const wrap = el("label", "own-field");
    wrap.append(el("span", "", label), control);
    return wrap;
  }

  function form(d: Draft): HTMLElement {
    const box = el("div", "own-form");
    box.append(el("div", "nm", d.id === null ? strings.ownNewTitle : strings.ownEditTitle));

    const name = el("input", "field own-name");
    name.value = d.name;
    name.placeholder = strings.ownNamePlaceholder;
    name.addEventListener("input", () => (d.name = name.value));
    const description = el("input", "field own-description");
    description.value = d.description;
    description.placeholder = strings.ownDescriptionPlaceholder;
    description.addEventListener("input", () => (d.description = description.value));
    const instruction = el("textarea", "field own-instruction");
    instruction.rows = 4;
    instruction.value = d.instruction;
    instruction.placeholder = strings.ownInstructionPlaceholder;
    instruction.addEventListener("input", () => (d.instruction = instruction.value));

    const settings = el("div", "own-line");
    settings.append(
      field(
        strings.ownPlace,
        c.segment(both(), d.place, (v) => {
          d.place = v as OwnMode["place"];
        }),
      ),
      field(strings.ownHotkey, c.hotkeyButton(DRAFT_TARGET, d.hotkey)),
    );

    const buttons = el("div", "own-buttons");
    const cancel = el("button", "lnk", strings.cancel);
    cancel.addEventListener("click", () => {
      draft = null;
      problem = null;
      c.render();
    });
    const ok = el("button", "lnk on", d.id === null ? strings.ownAddConfirm : strings.ownEditConfirm);
    ok.addEventListener("click", () => confirm(d));
    const said = el("span", problem === null ? "msg" : "msg bad", problem ?? strings.ownFormNote);
    said.id = uid("own-form-msg");
    if (problem !== null) said.setAttribute("role", "alert");
    // What the form refuses (or asks) is read with each of its fields.
    for (const input of [name, description, instruction]) {
      input.setAttribute("aria-describedby", said.id);
      if (problem !== null) input.setAttribute("aria-invalid", "true");
    }
    buttons.append(said, cancel, ok);

    box.append(
      field(strings.ownName, name),
      field(strings.ownDescription, description),
      field(strings.ownInstruction, instruction),
      settings,
      buttons,
    );
    return box;
  }

  return {
    draw(pane) {
      const modes = ownModesOf(c.settings);
      for (const mode of modes) pane.append(row(mode));
      if (draft !== null) {
        pane.append(form(draft));
      } else if (modes.length >= OWN_MODES_MAX) {
        pane.append(el("div", "note", strings.ownLimit(OWN_MODES_MAX)));
      } else {
        const add = el("button", "lnk on own-add", strings.ownAdd);
        add.addEventListener("click", () => openForm(null));
        pane.append(add);
      }
    },
    recordDraft(hotkey) {
      if (!draft) return null;
      const holder = hotkey === null ? null : hotkeyHolder(c.settings, draftTarget(draft), hotkey);
      if (holder === null) draft.hotkey = hotkey;
      return holder;
    },
    startWith(instruction) {
      if (ownModesOf(c.settings).length >= OWN_MODES_MAX) return false;
      openForm(null);
      draft!.instruction = instruction;
      c.render();
      return true;
    },
  };
}
