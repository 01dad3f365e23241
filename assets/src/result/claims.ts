// The fact check: one "[VERDICT] claim – reason" line per claim.

import { el } from "../shell";
import { strings, type Verdict } from "../strings";
import type { Presentation } from "./presented";

export interface Claim {
  verdict: Verdict;
  claim: string;
  reason: string;
}

const CLAIM_LINE = /^\s*\[(TIESA|ABEJOTINA|MELAS)\]\s*(.+?)\s+[—–-]\s+(.+?)\s*$/;
const ORDER: Verdict[] = ["TIESA", "ABEJOTINA", "MELAS"];

/** While streaming, the last line may be cut mid-way and is held back. */
export function parseClaims(text: string, done: boolean): Claim[] {
  const lines = text.split("\n");
  if (!done) lines.pop();
  const claims: Claim[] = [];
  for (const line of lines) {
    const m = CLAIM_LINE.exec(line);
    if (m) claims.push({ verdict: m[1] as Verdict, claim: m[2], reason: m[3] });
  }
  return claims;
}

export function claimsClean(claims: Claim[], text: string): string {
  if (claims.length === 0) return text.trim();
  return claims.map((c) => `${strings.verdict[c.verdict]}: ${c.claim} – ${c.reason}`).join("\n");
}

export function presentClaims(text: string, done: boolean, content: HTMLElement): Presentation {
  const claims = parseClaims(text, done);
  if (done) content.append(el("div", null, strings.claimsChecked(claims.length)));

  const counters = el("div", "verdicts");
  counters.setAttribute("role", "group");
  counters.setAttribute("aria-label", strings.srVerdicts);
  for (const verdict of ORDER) {
    const count = claims.filter((c) => c.verdict === verdict).length;
    const box = el("div", verdict === "MELAS" && count > 0 ? "vd hot" : "vd");
    box.append(el("b", null, String(count)), el("span", null, strings.verdict[verdict]));
    counters.append(box);
  }
  content.append(counters);

  for (const c of claims) {
    const card = el("div", "claim");
    const body = el("div");
    body.append(el("b", null, c.claim), ` – ${c.reason}`);
    card.append(el("div", `l ${c.verdict}`, strings.verdict[c.verdict]), body);
    content.append(card);
  }
  if (done && claims.length === 0 && text.trim() !== "") {
    content.append(el("div", "claim", text.trim()));
  }
  return { clean: claimsClean(claims, text), after: null };
}
