// The changes of a finished proofreading or rewriting, one unit each, to be
// taken or left from the keyboard or with the pointer. Taking or leaving a
// change redraws only that change and the counter: a full render would put
// the scrolled text back at its top.

import { el, srText } from "../shell";
import { strings } from "../strings";
import { buildReview, reviewedText, type Change } from "./review";

export interface ReviewPanel {
  /** Fills `content` with the text and its changes; returns the row placed after it. */
  draw(content: HTMLElement): HTMLElement;
  /** Brings the current change into view, once what `draw` made is on the page. */
  reveal(): void;
  /** Handles a key of its own (moving, taking or leaving); true when it did. */
  key(event: KeyboardEvent): boolean;
  /** The selection with the taken changes: what Paste and Copy use. */
  text(): string;
}

// White space alone would be an invisible change: shown by signs instead.
function visible(text: string): string {
  if (text.trim() !== "") return text;
  return text.replace(/\r?\n/g, "↵").replace(/[^\S\n]/g, "␣");
}

export function makeReviewPanel(original: string, revised: string): ReviewPanel {
  const review = buildReview(original, revised);
  const count = review.changes.length;
  const taken: boolean[] = review.changes.map(() => true);
  let current = 0;
  let units: HTMLElement[] = [];
  let counter: HTMLElement | null = null;

  function fill(unit: HTMLElement, change: Change, take: boolean): void {
    unit.replaceChildren();
    unit.classList.toggle("left", !take);
    // Struck and underlined words are colour and lines alone: a screen
    // reader hears what each one is, just before it. The name stays outside
    // the word's own element, whose text is the word.
    const named = (tag: "del" | "ins" | "s", cls: string | null, said: string, text: string): Node[] => [
      srText(said),
      el(tag, cls, visible(text)),
    ];
    if (take) {
      if (change.removed) unit.append(...named("del", null, strings.srRemoved, change.removed));
      if (change.added) unit.append(...named("ins", null, strings.srAdded, change.added));
    } else {
      // The selection's own words stay; what was offered is shown crossed out.
      if (change.removed) unit.append(el("span", "was", visible(change.removed)));
      if (change.added) unit.append(...named("s", "offer", strings.srOffered, change.added));
    }
  }

  function counted(): string {
    return strings.takenOf(taken.filter(Boolean).length, count);
  }

  function update(index: number): void {
    const unit = units[index];
    if (unit) fill(unit, review.changes[index], taken[index]);
    if (counter) counter.textContent = counted();
  }

  function moveTo(index: number): void {
    units[current]?.classList.remove("cur");
    units[current]?.removeAttribute("aria-current");
    current = index;
    units[current]?.classList.add("cur");
    units[current]?.setAttribute("aria-current", "true");
    units[current]?.scrollIntoView?.({ block: "nearest" });
  }

  function toggle(index: number): void {
    taken[index] = !taken[index];
    update(index);
  }

  function setAll(take: boolean): void {
    for (let i = 0; i < count; i++) {
      taken[i] = take;
      update(i);
    }
  }

  function pill(text: string, action: () => void): HTMLButtonElement {
    const b = el("button", "pill", text);
    b.type = "button";
    b.addEventListener("click", (event) => {
      action();
      // A button clicked keeps no focus, or the keys would go on pressing it.
      if (event.detail > 0) b.blur();
    });
    return b;
  }

  return {
    draw(content) {
      // Line breaks show: what is pasted is what is seen.
      content.classList.add("review");
      units = [];
      for (const piece of review.pieces) {
        if ("same" in piece) {
          content.append(el("span", null, piece.same));
          continue;
        }
        const index = piece.change;
        const unit = el("span", index === current ? "chg cur" : "chg");
        if (index === current) unit.setAttribute("aria-current", "true");
        fill(unit, review.changes[index], taken[index]);
        unit.addEventListener("click", () => {
          moveTo(index);
          toggle(index);
        });
        units.push(unit);
        content.append(unit);
      }
      const row = el("div", "pills");
      if (count === 0) {
        counter = null;
        row.append(el("span", "pill", strings.noChanges));
        return row;
      }
      counter = el("span", "pill ok", counted());
      // Taking or leaving a change is heard through the count.
      counter.setAttribute("role", "status");
      row.append(
        counter,
        pill(strings.takeAll, () => setAll(true)),
        pill(strings.leaveAll, () => setAll(false)),
      );
      return row;
    },

    reveal() {
      units[current]?.scrollIntoView?.({ block: "nearest" });
    },

    key(event) {
      if (count === 0 || event.ctrlKey || event.altKey || event.metaKey) return false;
      const forward = event.key === "ArrowRight" || (event.key === "Tab" && !event.shiftKey);
      const back = event.key === "ArrowLeft" || (event.key === "Tab" && event.shiftKey);
      if (forward || back) {
        const next = current + (forward ? 1 : -1);
        // Tab past either end goes on to the buttons, as Tab does anywhere.
        if (next < 0 || next >= count) return event.key !== "Tab";
        moveTo(next);
        return true;
      }
      if (event.key === " ") {
        toggle(current);
        return true;
      }
      return false;
    },

    text() {
      return reviewedText(review, taken);
    },
  };
}
