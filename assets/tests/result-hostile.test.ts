// Model output is outside input: hostile Markdown goes through the real result
// view and must neither run code, nor navigate, nor leave forbidden markup.
// The test environment runs inline handlers, so an escaped one would fire and
// mark the document (the handlers' own global is not the test's).

import { afterEach, describe, expect, it } from "vitest";
import hostileMarkdown from "./hostile-markdown.json";
import { finished, mount, runInfo, type Mounted } from "./result-harness";

const pwned = () => document.documentElement.getAttribute("data-pwned");

const mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
  document.documentElement.removeAttribute("data-pwned");
});

const PWN = "document.documentElement.setAttribute('data-pwned',1)";

// The corpus is shared with the desktop suite, which renders it in the real
// window; "{PWN}" stands for the payload each suite can detect.
const CORPUS: [string, string][] = (hostileMarkdown as [string, string][]).map(([name, markdown]) => [
  name,
  markdown.replaceAll("{PWN}", PWN),
]);

const FORBIDDEN = "script, img, style, iframe, form, input, object, embed, base, meta, link, frame, frameset";
const EVENTS = ["click", "auxclick", "mouseover", "mouseenter", "focus", "load", "error", "toggle", "pointerdown", "animationstart", "keydown"];

async function renderHostile(markdown: string) {
  const m = await finished("santrauka", markdown);
  mounted.push(m);
  return m;
}

function expectHarmless(m: Mounted) {
  const content = m.content()!;
  expect(content.querySelectorAll(FORBIDDEN)).toHaveLength(0);
  for (const template of content.querySelectorAll("template")) {
    expect(template.content.querySelectorAll(FORBIDDEN)).toHaveLength(0);
  }
  for (const node of content.querySelectorAll("*")) {
    for (const attr of node.getAttributeNames()) {
      expect(attr.toLowerCase().startsWith("on"), `${node.tagName} ${attr}`).toBe(false);
      if (/href|src|action|formaction|data/i.test(attr)) {
        expect(node.getAttribute(attr) ?? "", `${node.tagName} ${attr}`).not.toMatch(/^\s*(javascript|vbscript|data):/i);
      }
    }
    for (const type of EVENTS) node.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
  }
  for (const link of content.querySelectorAll("a")) {
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  }
  expect(pwned()).toBeNull();
  expect(m.calls("open_url").every(({ url }) => String(url).startsWith("https://"))).toBe(true);
  expect(document.querySelectorAll("head style, head script, head base, head meta, head link")).toHaveLength(0);
}

describe("hostile Markdown", () => {
  it("the environment would notice an escaped handler", () => {
    document.body.innerHTML = `<div onclick="${PWN}"></div>`;
    document.body.firstElementChild!.dispatchEvent(new Event("click"));
    expect(pwned()).toBe("1");
  });

  it.each(CORPUS)("%s is made harmless", async (_, markdown) => {
    expectHarmless(await renderHostile(markdown));
  });

  it("the whole corpus at once, streamed in small chunks, stays harmless at every render", async () => {
    const m = await mount();
    mounted.push(m);
    m.emit("run:start", runInfo("paaiskink"));
    const all = CORPUS.map(([, md]) => md).join("\n\n");
    for (let i = 0; i < all.length; i += 5) {
      m.text(all.slice(i, i + 5));
      if (i % 50 === 0) {
        await m.flush();
        expectHarmless(m);
      }
    }
    m.done();
    await m.flush();
    expectHarmless(m);
    expect(m.content()?.querySelector("a")?.textContent).toBe("spausk");
    // Hundreds of sanitised renders: on a shared, loaded machine this takes
    // far longer than the default five seconds.
  }, 60_000);

  it("keeps ordinary Markdown: headings, lists, tables, code and https links", async () => {
    const m = await renderHostile("# Antraštė\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n`kodas`\neilutė\n\n[n](https://a.lt)");
    const content = m.content()!;
    expect(content.querySelector("h1")?.textContent).toBe("Antraštė");
    expect(content.querySelectorAll("li")).toHaveLength(2);
    expect(content.querySelector("table td")?.textContent).toBe("1");
    expect(content.querySelector("code")?.textContent).toBe("kodas");
    expect(content.querySelector("br")).not.toBeNull();
    content.querySelector("a")!.click();
    expect(m.calls("open_url")).toEqual([{ url: "https://a.lt" }]);
  });
});
