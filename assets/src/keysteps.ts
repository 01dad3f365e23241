// The three steps to a free key, shown by the settings key tab and the onboarding.
import { el } from "./shell";

/** Where a user creates a key: shown without scheme, opened with it. */
export const KEY_PAGE_ADDRESS = "aistudio.google.com/apikey";
export const KEY_PAGE_URL = "https://" + KEY_PAGE_ADDRESS;

export function renderKeySteps(container: HTMLElement, open: (url: string) => void): void {
  const list = el("div", "steps");

  const first = el("div", "step");
  const link = el("a", "key-link", KEY_PAGE_ADDRESS);
  link.href = KEY_PAGE_URL;
  link.addEventListener("click", (e) => {
    // The page must never navigate away; the address goes to the system browser.
    e.preventDefault();
    open(KEY_PAGE_URL);
  });
  first.append(spanOf("Atidaryk ", link, " ir prisijunk su Google paskyra."));

  const second = el("div", "step");
  second.append(
    spanOf("Spausk ", el("b", "", "Create API key"), " ir pasirink ", el("b", "", "naują projektą"), "."),
  );

  const third = el("div", "step");
  third.append(spanOf("Nukopijuok raktą ir įklijuok jį žemiau."));

  list.append(first, second, third);
  container.append(list);
}

// The step is a flex row with its number before it, so its words sit in one
// span to keep flowing as a sentence.
function spanOf(...parts: (string | Node)[]): HTMLElement {
  const span = el("span");
  span.append(...parts);
  return span;
}
