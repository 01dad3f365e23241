// The desktop's text size as the program applies it, and the check that
// nothing is cut off at it.
//
// The program zooms each page by the text size and grows its window by as
// much, within the work area: 95 % of its width and 85 % of its height
// (app/placement.cpp); past that the page scrolls. A shot at a text size is
// the page in that window: a CSS viewport of the grown size over the factor,
// drawn at the factor. The work area is a small laptop's (1366 x 768 with a
// 40 px panel), where the caps are met first.

export const TEXT_SIZES = [1, 1.5, 2];
const WORK_AREA = { width: 1366, height: 728 };
const WIDTH_SHARE = 0.95;
const HEIGHT_SHARE = 0.85;

/** The page's viewport (CSS pixels) for a window of `logical` size at 100 % text. */
export function scaledViewport(logical, text) {
  return {
    width: Math.floor(Math.min(logical.width * text, WORK_AREA.width * WIDTH_SHARE) / text),
    height: Math.floor(Math.min(logical.height * text, WORK_AREA.height * HEIGHT_SHARE) / text),
  };
}

/** The viewport height of a fitted view that asked for `height` CSS pixels. */
export function fittedHeight(height, text) {
  return Math.floor(Math.min(Math.ceil(height) * text, WORK_AREA.height * HEIGHT_SHARE) / text);
}

/** The file name's mark of a text size: none at 100 %. */
export function textSuffix(text) {
  return text === 1 ? "" : `-${Math.round(text * 100)}`;
}

/**
 * What the user cannot see or reach, as problem lines: a page wider than its
 * window, a control past its edges or below the page's end, a control or
 * text cut by a box that does not scroll, and a control whose own label
 * does not fit it. One-line previews that end in an ellipsis on purpose (the
 * history's rows; the whole text opens with the row) are left to be short.
 */
export async function checkNothingCut(page) {
  return page.evaluate(() => {
    const problems = [];
    const root = document.scrollingElement;
    const width = root.clientWidth;
    const name = (el) => {
      const id = el.id ? `#${el.id}` : "";
      const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
      const text = (el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 30);
      return `<${el.tagName.toLowerCase()}${id}${cls}> "${text}"`;
    };
    const hidden = (el) => {
      if (el.closest(".sr-only,[hidden],[aria-hidden='true']")) return true;
      const style = getComputedStyle(el);
      return style.display === "none" || style.visibility === "hidden";
    };
    const scrolls = (value) => value === "auto" || value === "scroll";

    if (root.scrollWidth > width + 1) problems.push(`the page is ${root.scrollWidth} px wide in a window of ${width}`);
    // The window's own scrolling: what lies below its height is out of
    // reach unless the page scrolls.
    const html = getComputedStyle(document.documentElement).overflowY;
    const viewport = html !== "visible" ? html : getComputedStyle(document.body).overflowY;
    const end = scrolls(viewport) || viewport === "visible" ? root.scrollHeight : root.clientHeight;

    // Walks up from a box: a box that hides its overflow must hold it; a box
    // that scrolls holds whatever is inside it, and is itself checked on.
    // The box that reaches the page: the outermost scrolling one, or itself.
    const walk = (el, rect) => {
      let box = rect;
      for (let a = el.parentElement; a && a !== document.body && a !== document.documentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const r = a.getBoundingClientRect();
        if (!scrolls(s.overflowX) && (box.left < r.left - 1 || box.right > r.right + 1)) return { cut: a, box };
        if (!scrolls(s.overflowY) && (box.top < r.top - 1 || box.bottom > r.bottom + 1)) return { cut: a, box };
        if (scrolls(s.overflowX) || scrolls(s.overflowY)) box = r;
      }
      return { cut: null, box };
    };

    const controls = document.querySelectorAll(
      "button, a[href], input, select, textarea, summary, [tabindex]:not([tabindex='-1']), " +
        "[role=button], [role=tab], [role=option], [role=switch], [role=checkbox], [role=radio], [role=menuitem], [role=link]",
    );
    for (const el of controls) {
      if (hidden(el)) continue;
      const { cut, box: r } = walk(el, el.getBoundingClientRect());
      if (r.width === 0 && r.height === 0) continue;
      if (cut) problems.push(`${name(el)} is cut by ${name(cut)}`);
      else if (r.left + window.scrollX < -1 || r.right + window.scrollX > width + 1)
        problems.push(`${name(el)} sticks out sideways (${Math.round(r.left)}–${Math.round(r.right)} of ${width})`);
      else if (r.top + window.scrollY < -1 || r.bottom + window.scrollY > end + 1)
        problems.push(`${name(el)} lies past the window's end and the page does not scroll`);
      // Its own label, where it hides what does not fit (not a field's value).
      const s = getComputedStyle(el);
      const field = el.matches("input, select, textarea");
      if (!field && s.overflowX !== "visible" && !scrolls(s.overflowX) && el.scrollWidth > el.clientWidth + 1)
        problems.push(`${name(el)} does not fit its own label`);
    }

    // Text that a box which does not scroll cuts off.
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const el = node.parentElement;
      if (!el || hidden(el)) continue;
      let preview = el;
      while (preview && getComputedStyle(preview).textOverflow !== "ellipsis") preview = preview.parentElement;
      if (preview) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const words = node.textContent.trim().slice(0, 30);
      for (const line of range.getClientRects()) {
        if (line.width === 0) continue;
        const { cut, box: r } = walk(el, line);
        let problem = null;
        if (cut) problem = `is cut by ${name(cut)}`;
        else if (r.left + window.scrollX < -1 || r.right + window.scrollX > width + 1) problem = "sticks out sideways";
        else if (r.bottom + window.scrollY > end + 1) problem = "lies past the window's end and the page does not scroll";
        if (problem) {
          problems.push(`text "${words}" ${problem}`);
          break;
        }
      }
    }
    return [...new Set(problems)];
  });
}
