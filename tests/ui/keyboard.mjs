// The keyboard's walk through a rendered view state, as a user who cannot use
// a mouse makes it: Tab from the top until the focus comes round again, then
// Shift+Tab back. Every control that can be seen and used must be reached,
// in the order it is seen (rows from the top, each from the left), the focus
// never rests on something that cannot be seen, and neither walk gets stuck.

// Runs in the page: the controls a user can reach, each with where it is drawn.
function listControls() {
  const selector =
    'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable="true"], [contenteditable=""]';
  const seen = (el) => {
    if (el.closest("[inert], [hidden]")) return false;
    if (!el.checkVisibility({ visibilityProperty: true })) return false;
    const r = el.getBoundingClientRect();
    return r.width >= 2 && r.height >= 2;
  };
  const usable = (el) => {
    if (el.matches(":disabled") || el.tabIndex < 0) return false;
    if (el instanceof HTMLInputElement && el.type === "hidden") return false;
    return seen(el);
  };
  // A group of radio buttons is one stop: the checked one, or the first.
  const radios = new Map();
  const controls = [];
  for (const el of document.querySelectorAll(selector)) {
    if (!usable(el)) continue;
    if (el instanceof HTMLInputElement && el.type === "radio" && el.name) {
      const key = `${el.form ? "f" : ""}${el.name}`;
      const group = radios.get(key);
      if (group) {
        if (el.checked) controls[group.index] = el;
        continue;
      }
      radios.set(key, { index: controls.length });
    }
    controls.push(el);
  }
  // A control is known by its place in the page: one drawn again in the same
  // place (a list redrawn as the focus moves) is the same control to the user.
  const place = (el) => {
    const steps = [];
    for (let node = el; node && node !== document.body; node = node.parentElement) {
      let n = 1;
      for (let s = node.previousElementSibling; s; s = s.previousElementSibling) n++;
      steps.unshift(`${node.tagName.toLowerCase()}:${n}`);
    }
    return steps.join(">");
  };
  globalThis.__tabPlace = place;
  globalThis.__tabControls = controls.map(place);
  globalThis.__tabSeen = seen;
  return controls.length;
}

// Runs in the page: what has the focus now, as a line of the walk.
function describeFocus() {
  const el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement) return { outside: true };
  const controls = globalThis.__tabControls;
  const r = el.getBoundingClientRect();
  const name =
    el.getAttribute("aria-label") ||
    el.getAttribute("title") ||
    (el.textContent ?? "").trim().slice(0, 30) ||
    el.getAttribute("placeholder") ||
    "";
  const id = `${el.tagName.toLowerCase()}${el.id ? "#" + el.id : ""}${el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : ""} "${name}"`;
  return {
    outside: false,
    place: globalThis.__tabPlace(el),
    index: controls.indexOf(globalThis.__tabPlace(el)),
    id,
    seen: globalThis.__tabSeen(el),
    // A scrolling region the engine lets the keyboard reach, so its text can be scrolled.
    scroller: el.scrollHeight > el.clientHeight + 1 && getComputedStyle(el).overflowY !== "visible",
  };
}

// Runs in the page: the steps of `places` that go against the eye's order,
// rows from the top and each row from the left. Two controls are compared
// through the parts of the page they sit in side by side: the children of
// their nearest shared box. So a row's hotkey comes after the links under
// its name (the name's column is left of it), and a footer under a
// scrolled list comes after all of the list.
function againstTheEye(places) {
  const byPlace = new Map();
  for (const el of document.querySelectorAll("*")) byPlace.set(globalThis.__tabPlace(el), el);
  const chain = (el) => {
    const out = [];
    for (let node = el; node; node = node.parentElement) out.unshift(node);
    return out; // outermost first
  };
  const after = (a, b) => {
    const sameRow = b.top < a.bottom - 2 && a.top < b.bottom - 2;
    if (sameRow) return b.left >= a.left - 2;
    return b.top >= a.top;
  };
  const wrong = [];
  for (let i = 1; i < places.length; i++) {
    const a = byPlace.get(places[i - 1]);
    const b = byPlace.get(places[i]);
    if (!a || !b) continue;
    const ca = chain(a);
    const cb = chain(b);
    let shared = 0;
    while (shared < ca.length && shared < cb.length && ca[shared] === cb[shared]) shared++;
    // One inside the other (a control in a focusable region): the outer comes first.
    if (shared === ca.length || shared === cb.length) continue;
    if (!after(ca[shared].getBoundingClientRect(), cb[shared].getBoundingClientRect())) wrong.push(i);
  }
  return wrong;
}

// The stops of one round of `key` presses, from where the focus comes into
// the page after leaving it; `round` false when the focus never came back to
// a stop it had been at (stuck, or wandering without end).
async function walk(page, key, limit) {
  const stops = [];
  let entered = -1; // where the stops after the focus left the page begin
  let outside = false;
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(key);
    let now = await page.evaluate(describeFocus);
    // Coming back from the browser's own controls, the focus reaches the
    // page a moment after the key: looked at again once the page has drawn.
    for (let frame = 0; now.outside && frame < 3; frame++) {
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
      now = await page.evaluate(describeFocus);
    }
    if (now.outside) {
      outside = true;
      continue;
    }
    // A widget that moves within itself on Tab (a review's changes) keeps
    // the focus for a few presses; it is one stop, left once it lets go.
    if (stops.length && stops.at(-1).place === now.place && !outside) continue;
    const again = stops.findIndex((s) => s.place === now.place);
    if (again >= 0) {
      // Round: the stops from the page's own start, whichever one the walk began at.
      const cycle = stops.slice(again);
      const from = entered >= again ? entered - again : 0;
      return { stops: [...cycle.slice(from), ...cycle.slice(0, from)], round: again === 0, lost: stops.slice(0, again) };
    }
    if (outside && entered < 0) entered = stops.length;
    outside = false;
    stops.push(now);
  }
  return { stops, round: false, lost: [] };
}

/** The keyboard walk's problems in the page as lines; none when it passes. */
export async function checkKeyboard(page) {
  const count = await page.evaluate(listControls);
  const problems = [];
  if (count === 0) return problems;
  // Room for a widget that keeps the focus for a press per item it holds.
  const limit = count * 2 + 200;

  const forward = await walk(page, "Tab", limit);
  if (!forward.round)
    problems.push(`keyboard: Tab never comes round again (${forward.stops.map((s) => s.id).join(" → ")})`);
  for (const stop of forward.lost) problems.push(`keyboard: Tab leaves ${stop.id} behind for good`);
  const reached = new Set();
  for (const stop of forward.stops) {
    if (!stop.seen) problems.push(`keyboard: Tab rests on something hidden: ${stop.id}`);
    if (stop.index < 0 && !stop.scroller) problems.push(`keyboard: Tab rests on what is no control: ${stop.id}`);
    if (stop.index >= 0) reached.add(stop.index);
  }
  for (const i of await page.evaluate(againstTheEye, forward.stops.map((s) => s.place)))
    problems.push(`keyboard: Tab goes back up or left, from ${forward.stops[i - 1].id} to ${forward.stops[i].id}`);
  const missed = await page.evaluate(
    (got) =>
      globalThis.__tabControls
        .map((place, i) => [place, i])
        .filter(([, i]) => !got.includes(i))
        .map(([place]) => {
          const el = [...document.querySelectorAll("*")].find((e) => globalThis.__tabPlace(e) === place);
          return el ? `${el.tagName.toLowerCase()} "${el.getAttribute("aria-label") || (el.textContent ?? "").trim().slice(0, 30)}"` : place;
        }),
    [...reached],
  );
  for (const m of missed) problems.push(`keyboard: Tab never reaches ${m}`);

  const backward = await walk(page, "Shift+Tab", limit);
  if (!backward.round)
    problems.push(`keyboard: Shift+Tab never comes round again (${backward.stops.map((s) => s.id).join(" → ")})`);
  // The same round read from the other side, compared from the same stop.
  const there = forward.stops.map((s) => s.id);
  const reversed = backward.stops.map((s) => s.id).reverse();
  const at = Math.max(0, reversed.indexOf(there[0]));
  const back = [...reversed.slice(at), ...reversed.slice(0, at)];
  if (forward.round && backward.round && there.join(" → ") !== back.join(" → "))
    problems.push(
      `keyboard: Shift+Tab is not Tab backwards:\n    Tab:       ${there.join(" → ")}\n    Shift+Tab: ${back.join(" → ")}`,
    );
  return problems;
}
