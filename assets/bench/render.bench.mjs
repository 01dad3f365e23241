// Result view rendering under a streaming answer, in headless Debian Chromium.
//
//   npm run bench            (builds dist/ first)
//   node bench/render.bench.mjs [--runs N]
//
// A 20 KB Markdown answer arrives as 2,000 "run:text" events through the fake
// bridge, in bursts of 20 events every 4 ms (about what a fast stream over a
// local socket delivers), then "run:done". The page counts animation frames
// and renders (a render replaces the children of #app) and times every render
// callback: script time, and script plus the style and layout it forces.
// A second pass delivers all 2,000 events in one task, the worst burst.
// Exits non-zero if any frame held more than one render.

import { readFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const assets = resolve(here, "..");
const require = createRequire(join(assets, "package.json"));
const { chromium } = require("playwright-core");
const esbuild = require("esbuild");

const ORIGIN = "https://pelkora.test";
const dist = join(assets, "dist");
const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

/** About 20 KB of ordinary Lithuanian Markdown: headings, lists, a table, code, links. */
function answer() {
  const parts = [];
  for (let i = 1; parts.join("\n\n").length < 20_000; i++) {
    parts.push(
      `## ${i}. Sutarties skyrius`,
      `Šioje dalyje aprašomos **šalių teisės ir pareigos**: nuomininkas moka nuomą iki kiekvieno mėnesio ${i} d., o nuomotojas užtikrina, kad būstas būtų tinkamas gyventi. Daugiau – [taisyklėse](https://e-seimas.lrs.lt/${i}).`,
      `- Mokėjimas pavėlavus: \`0,05 %\` per dieną\n- Įspėjimas apie nutraukimą – ne vėliau kaip prieš 30 dienų\n- Užstatas grąžinamas per 14 dienų`,
      `| Punktas | Terminas |\n|---|---|\n| Įspėjimas | 30 d. |\n| Užstatas | 14 d. |`,
    );
  }
  return parts.join("\n\n").slice(0, 20_000);
}

function chunks(text, count) {
  const size = Math.ceil(text.length / count);
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

async function fakeBridgeScript() {
  const result = await esbuild.build({
    stdin: {
      contents: 'import { installFakeBridge } from "./fake-bridge";\nglobalThis.__pelkoraFake = installFakeBridge();\n',
      resolveDir: join(assets, "tests"),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    write: false,
    logLevel: "error",
  });
  return result.outputFiles[0].text;
}

// Runs in the page before the app: counts frames and times render callbacks.
function instrument() {
  const stats = { frames: 0, renders: [], perFrame: new Map(), outside: 0, unframed: 0 };
  globalThis.__bench = stats;
  const raf = window.requestAnimationFrame.bind(window);
  let observer = null;
  const rendersOf = () => (observer ? observer.takeRecords().filter((r) => r.target.id === "app").length : 0);
  window.requestAnimationFrame = (cb) =>
    raf((ts) => {
      if (!observer) {
        const app = document.getElementById("app");
        if (app) {
          // Records a frame callback does not take at once belong to renders
          // outside any frame.
          observer = new MutationObserver((records) => {
            if (records.some((r) => r.target.id === "app")) stats.unframed++;
          });
          observer.observe(app, { childList: true });
        }
      }
      // A render outside any frame (the first words after a quiet spell) is
      // painted with this frame: it counts here, untimed.
      const outside = stats.unframed + (rendersOf() > 0 ? 1 : 0);
      stats.unframed = 0;
      if (outside > 0) {
        stats.perFrame.set(ts, (stats.perFrame.get(ts) ?? 0) + outside);
        stats.outside += outside;
      }
      const t0 = performance.now();
      cb(ts);
      const t1 = performance.now();
      // One render clears #app and appends the card: two records, one render.
      const count = rendersOf() > 0 ? 1 : 0;
      if (count > 0) {
        void document.getElementById("app").offsetHeight; // style + layout of the new tree
        const t2 = performance.now();
        stats.renders.push({ ts, script: t1 - t0, withLayout: t2 - t0, count });
        stats.perFrame.set(ts, (stats.perFrame.get(ts) ?? 0) + count);
      }
    });
  const tickFrame = () => {
    stats.frames++;
    raf(tickFrame);
  };
  raf(tickFrame);
}

async function oneRun(browser, fakeSource, pieces, burst) {
  const page = await browser.newPage({ viewport: { width: 470, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.route("**/*", (route) => {
    const url = new URL(route.request().url());
    const file = join(dist, url.pathname);
    if (url.origin !== ORIGIN || !existsSync(file)) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, headers: { "content-type": TYPES[extname(file)] ?? "" }, body: readFileSync(file) });
  });
  await page.addInitScript({ content: fakeSource });
  await page.addInitScript(instrument);
  await page.goto(`${ORIGIN}/index.html?view=result`);
  await page.waitForSelector(".win");

  const result = await page.evaluate(
    async ({ pieces, burst }) => {
      const fake = globalThis.__pelkoraFake;
      const stats = globalThis.__bench;
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const runId = 1;
      fake.emit("run:start", {
        runId,
        mode: "santrauka",
        name: "Santrauka",
        hotkey: "Ctrl+Shift+1",
        original: "",
        output: "markdown",
        options: { tone: null, style: null, direction: null, context: null },
      });
      await frame();
      stats.renders.length = 0;
      stats.perFrame.clear();
      stats.outside = 0;
      stats.unframed = 0;
      const framesBefore = stats.frames;
      const t0 = performance.now();
      if (burst === 0) {
        for (const chunk of pieces) fake.emit("run:text", { chunk, runId });
      } else {
        for (let i = 0; i < pieces.length; i += burst) {
          for (const chunk of pieces.slice(i, i + burst)) fake.emit("run:text", { chunk, runId });
          await new Promise((r) => setTimeout(r, 4));
        }
      }
      const streamed = performance.now() - t0;
      await frame();
      fake.emit("run:done", { ms: 1234, runId });
      await frame();
      await frame();
      const renders = stats.renders;
      return {
        streamedMs: streamed,
        frames: stats.frames - framesBefore,
        renders: renders.reduce((n, r) => n + r.count, 0) + stats.outside,
        maxPerFrame: Math.max(0, ...stats.perFrame.values()),
        last: renders.at(-1),
        maxScript: Math.max(...renders.map((r) => r.script)),
        meanScript: renders.reduce((s, r) => s + r.script, 0) / renders.length,
        meanWithLayout: renders.reduce((s, r) => s + r.withLayout, 0) / renders.length,
        textLength: document.querySelector(".content")?.textContent.length ?? 0,
      };
    },
    { pieces, burst },
  );
  await page.close();
  if (errors.length) throw new Error(errors.join("\n"));
  return result;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;

async function main() {
  if (!existsSync(join(dist, "index.html"))) {
    console.error("build first: npm run build");
    process.exit(2);
  }
  const text = answer();
  const pieces = chunks(text, 2000);
  console.log(`answer: ${text.length} characters in ${pieces.length} "run:text" events`);
  const fakeSource = await fakeBridgeScript();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  let bad = false;
  try {
    for (const [label, burst] of [
      ["bursts of 20 every 4 ms", 20],
      ["all 2,000 in one task", 0],
    ]) {
      const results = [];
      for (let i = 0; i < RUNS; i++) results.push(await oneRun(browser, fakeSource, pieces, burst));
      bad ||= results.some((r) => r.maxPerFrame > 1);
      console.log(`\n${label} (${RUNS} runs, medians)`);
      console.log(`  stream delivered in        ${ms(median(results.map((r) => r.streamedMs)))}`);
      console.log(`  animation frames           ${median(results.map((r) => r.frames))}`);
      console.log(`  renders                    ${median(results.map((r) => r.renders))}`);
      console.log(`  most renders in one frame  ${Math.max(...results.map((r) => r.maxPerFrame))}`);
      console.log(`  mean render (script)       ${ms(median(results.map((r) => r.meanScript)))}`);
      console.log(`  mean render (+ layout)     ${ms(median(results.map((r) => r.meanWithLayout)))}`);
      console.log(`  slowest render (script)    ${ms(median(results.map((r) => r.maxScript)))}`);
      console.log(`  last render (script)       ${ms(median(results.map((r) => r.last.script)))}`);
      console.log(`  last render (+ layout)     ${ms(median(results.map((r) => r.last.withLayout)))}`);
    }
  } finally {
    await browser.close();
  }
  if (bad) {
    console.error("\nFAIL: a frame held more than one render");
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
