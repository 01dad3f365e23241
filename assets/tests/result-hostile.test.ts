// Model output is outside input: hostile Markdown goes through the real result
// view and must neither run code, nor navigate, nor leave forbidden markup.
// The test environment runs inline handlers, so an escaped one would fire and
// mark the document (the handlers' own global is not the test's).

import { afterEach, describe, expect, it } from "vitest";
import { finished, mount, runInfo, type Mounted } from "./result-harness";

const pwned = () => document.documentElement.getAttribute("data-pwned");

const mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
  document.documentElement.removeAttribute("data-pwned");
});

const PWN = "document.documentElement.setAttribute('data-pwned',1)";

const CORPUS: [string, string][] = [
  ["script tag", `Labas <script>${PWN}</script> pasauli`],
  ["script in a code fence stays text", "```html\n<script>" + PWN + "</script>\n```"],
  ["img onerror", `<img src=x onerror="${PWN}">`],
  ["Markdown image", "![paveikslas](https://evil.example/x.png)"],
  ["event handler attributes", `<div onclick="${PWN}" onmouseover="${PWN}">spausk</div><b onfocus="${PWN}" tabindex=0>x</b>`],
  ["details ontoggle", `<details open ontoggle="${PWN}"><summary>s</summary>t</details>`],
  ["javascript: Markdown link", `[spausk](javascript:${PWN})`],
  ["javascript: with odd case and entities", `<a href="JaVaScRiPt:${PWN}">a</a> <a href="java&#x09;script:${PWN}">b</a> <a href="&#106;avascript:${PWN}">c</a>`],
  ["javascript: reference link", `[spausk][r]\n\n[r]: javascript:${PWN}`],
  ["data: link", "[spausk](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"],
  ["vbscript: link", '<a href="vbscript:msgbox(1)">x</a>'],
  ["svg onload", `<svg onload="${PWN}"><script>${PWN}</script><circle r="4"/></svg>`],
  ["svg link", `<svg><a xlink:href="javascript:${PWN}" href="javascript:${PWN}"><text x="1" y="9">x</text></a></svg>`],
  ["svg animate", `<svg><a><animate attributeName="href" values="javascript:${PWN}"/><text>x</text></a></svg>`],
  ["svg foreignObject", `<svg><foreignObject><iframe srcdoc="<script>${PWN}</script>"></iframe></foreignObject></svg>`],
  ["MathML namespace confusion", `<math><mtext><table><mglyph><style><img src=x onerror="${PWN}">`],
  ["MathML link", `<math href="javascript:${PWN}"><mi xlink:href="javascript:${PWN}">x</mi></math>`],
  ["noscript confusion", `<noscript><p title="</noscript><img src=x onerror=${PWN}>">`],
  ["style block", "<style>body{display:none} *{background:url(https://evil.example)}</style>Tekstas"],
  ["style attribute", '<p style="background:url(javascript:alert(1)); position:fixed; inset:0">x</p>'],
  ["iframe", '<iframe src="https://evil.example"></iframe><iframe srcdoc="<b>x</b>"></iframe>'],
  ["form and inputs", '<form action="https://evil.example"><input name="k" value="v"><button>Siųsti</button></form>'],
  ["object, embed, base, meta, link", '<object data="x"></object><embed src="x"><base href="https://evil.example/"><meta http-equiv="refresh" content="0;url=https://evil.example"><link rel="stylesheet" href="https://evil.example/a.css">'],
  ["template content", `<template><script>${PWN}</script><img src=x onerror="${PWN}"></template>`],
  ["formaction on a button", `<button formaction="javascript:${PWN}">x</button>`],
  ["autolinked javascript:", `javascript:${PWN} ir <javascript:${PWN}>`],
];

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
  });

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
