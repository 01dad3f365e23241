// The two JSON answers: the scam check's risk meter and the e-mail analysis.
// The object comes from a model, so every field may be missing or of the
// wrong type; each is read defensively.

import { el } from "../shell";
import { strings } from "../strings";

type Answer = Record<string, unknown>;

/** A field as display text; objects and arrays as JSON, absent as "". */
function asText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  try {
    return JSON.stringify(value);
  } catch {
    return "";
  }
}

function present(value: unknown): boolean {
  return asText(value) !== "";
}

function list(value: unknown): string[] {
  return Array.isArray(value) ? value.map(asText).filter((item) => item !== "") : [];
}

function bulletList(items: string[]): HTMLUListElement {
  const ul = el("ul");
  for (const item of items) ul.append(el("li", null, item));
  return ul;
}

/** The risk rounded to a whole number, not yet limited; 0 when not a number. */
export function roundedRisk(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  // An overflowing number (1e999 parses as Infinity) is still a high risk.
  if (Number.isNaN(n)) return 0;
  return Math.round(n) + 0; // + 0 turns -0 into 0
}

export function riskLabel(risk: number): string {
  if (risk >= 70) return "Labai įtartina";
  if (risk >= 40) return "Įtartina";
  return strings.scamScaleLow;
}

export function meterClass(risk: number): string {
  if (risk < 40) return "low";
  if (risk < 70) return "mid";
  return "";
}

export function presentScam(answer: Answer, content: HTMLElement): string {
  const rounded = roundedRisk(answer.risk);
  const risk = Math.min(100, Math.max(0, rounded));

  const meter = el("div", "meter");
  const bar = el("i", meterClass(risk));
  bar.style.width = `${Math.max(4, risk)}%`;
  meter.append(bar);
  // The bar's colour and length, said in words as well.
  meter.setAttribute("role", "meter");
  meter.setAttribute("aria-label", strings.srRisk);
  meter.setAttribute("aria-valuemin", "0");
  meter.setAttribute("aria-valuemax", "100");
  meter.setAttribute("aria-valuenow", String(risk));
  meter.setAttribute("aria-valuetext", `${riskLabel(risk)} · ${risk} %`);
  const scale = el("div", "scale");
  scale.append(el("span", null, strings.scamScaleLow), el("b", null, `${riskLabel(risk)} · ${risk} %`));
  content.append(meter, scale);

  const flags = list(answer.flags);
  content.append(flags.length ? bulletList(flags) : el("p", null, strings.noFlags));

  // Advice counts when the field is there at all, even empty (unlike the
  // e-mail fields, which must also be non-empty).
  const hasAdvice = answer.advice !== undefined && answer.advice !== null;
  const advice = asText(answer.advice);
  if (hasAdvice) {
    const p = el("p");
    p.append(el("b", null, `${strings.advice}: `), advice);
    content.append(p);
  }

  // The copied text names the risk as the model gave it, only rounded.
  const lines = [`${riskLabel(rounded)} (${rounded} %)`, ...flags.map((f) => `- ${f}`)];
  if (hasAdvice) lines.push(`${strings.advice}: ${advice}`);
  return lines.join("\n");
}

function kvRow(label: string, value: string | Node): HTMLDivElement {
  const row = el("div", "kv");
  row.append(el("b", null, label), ": ", value);
  return row;
}

export function presentEmail(answer: Answer, content: HTMLElement): string {
  const lines: string[] = [];
  const from = asText(answer.from);
  const wants = asText(answer.wants);
  const deadline = asText(answer.deadline);
  const tone = asText(answer.tone);

  if (present(answer.from)) {
    content.append(kvRow(strings.emailFrom, from));
    lines.push(`${strings.emailFrom}: ${from}`);
  }
  if (present(answer.wants)) {
    content.append(kvRow(strings.emailWants, wants));
    lines.push(`${strings.emailWants}: ${wants}`);
  }
  content.append(
    kvRow(strings.emailDeadline, deadline !== "" ? el("span", "pill danger", deadline) : strings.noDeadline),
  );
  // An empty deadline is copied as empty; only a missing one reads "nenurodytas".
  const missing = answer.deadline === undefined || answer.deadline === null;
  lines.push(`${strings.emailDeadline}: ${missing ? strings.noDeadline : deadline}`);
  if (present(answer.tone)) {
    content.append(kvRow(strings.emailTone, el("span", "pill warn", tone)));
    lines.push(`${strings.emailTone}: ${tone}`);
  }
  const actions = list(answer.actions);
  if (actions.length) {
    const row = el("div", "kv");
    row.append(el("b", null, `${strings.emailActions}:`));
    content.append(row, bulletList(actions));
    lines.push(`${strings.emailActions}:`, ...actions.map((a) => `- ${a}`));
  }
  return lines.join("\n");
}
