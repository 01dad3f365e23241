// Screenshots of every view state, taken in Debian Chromium (headless) with the
// fake bridge standing in for the backend.
//
//   node tests/ui/screenshots.mjs [dist dir] [--only <text>]
//
// The dist dir defaults to assets/dist (build it first: `npm run build` in
// assets/, or simply `npm run screenshots`). --only keeps the scenarios whose
// "<view>-<name>" contains the text. PNGs go to tests/ui/screenshots/ as
// <view>-<name>-<theme>.png (the folder's old PNGs are removed first).
// The run exits non-zero when a page throws, logs an error (CSP violations
// included) or a scenario's setup or actions fail, when axe-core finds a
// WCAG 2.x A/AA violation in the rendered state (see accessibility.mjs), when
// something is cut off: a control or text out of reach (text-scale.mjs), and
// when the keyboard's Tab and Shift+Tab walk misses a control, leaves the
// visual order, rests on something hidden or gets stuck (keyboard.mjs).
//
// Scenario files: every tests/ui/scenarios/*.mjs, each with a default export
// that is an array of scenarios:
//
//   export default [
//     {
//       name: "waiting",               // file name part; unique per view
//       view: "result",                // the ?view= value of the page
//       themes: ["light", "dark"],     // optional, default both
//       size: { width: 470, height: 260 }, // optional, default per view below
//       args: { ... },                 // optional JSON value handed to setup
//       media: { forcedColors: "active", reducedMotion: "reduce" }, // optional,
//                                      // playwright's emulateMedia options
//       // Runs INSIDE THE PAGE before the view starts, so it must be
//       // self-contained (it is sent as source text; no closures, no imports).
//       // fake: the installFakeBridge() controls of assets/tests/fake-bridge.ts
//       //   (calls, emit, setHandler, callsOf, listenerCount);
//       // kit: { defaultSettings(), MODES } from the same file.
//       setup(fake, kit, args) { fake.setHandler("result_ready", () => null); },
//       // Optional; runs in Node once the view has rendered its first frame.
//       // page: the playwright Page; ctx.emit(name, payload) sends an event;
//       // ctx.calls(cmd) returns the arguments of the calls so far;
//       // ctx.frames(n) waits n animation frames. Throw to fail the scenario.
//       async actions(page, ctx) { await ctx.emit("run:text", {...}); },
//     },
//   ];
//
// The theme is applied by the harness through get_settings (a setup that
// replaces get_settings keeps its other fields). Views that fit their window
// (result, menu, onboarding) are shot at the last height sent by fit_height.

import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const assets = join(root, "assets");
const require = createRequire(join(assets, "package.json"));
const { chromium } = require("playwright-core");
const esbuild = require("esbuild");
import { checkAccessibility, exceptions } from "./accessibility.mjs";
import { TEXT_SIZES, checkNothingCut, fittedHeight, scaledViewport, textSuffix } from "./text-scale.mjs";
import { checkKeyboard } from "./keyboard.mjs";

const CHROMIUM = "/usr/bin/chromium";
const ORIGIN = "https://pelkora.test";
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; " +
  "img-src 'self' data:; connect-src 'none'; object-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-src 'none'";

// Window sizes as the backend creates them; `fitted` views follow fit_height.
const VIEWS = {
  result: { width: 470, height: 260, fitted: true },
  menu: { width: 360, height: 420, fitted: true },
  settings: { width: 680, height: 660, fitted: false },
  onboarding: { width: 520, height: 640, fitted: true },
  history: { width: 600, height: 640, fitted: false },
};
const MAX_HEIGHT = 900;

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};

function parseArgs(argv) {
  let dist = join(assets, "dist");
  let only = "";
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--only") only = argv[++i] ?? "";
    else dist = resolve(argv[i]);
  }
  return { dist, only };
}

async function fakeBridgeScript() {
  const result = await esbuild.build({
    stdin: {
      contents:
        'import { installFakeBridge, defaultSettings, MODES } from "./fake-bridge";\n' +
        "globalThis.__pelkoraFake = installFakeBridge();\n" +
        "globalThis.__pelkoraKit = { defaultSettings, MODES };\n",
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

async function loadScenarios(only) {
  const dir = join(here, "scenarios");
  const files = readdirSync(dir).filter((f) => f.endsWith(".mjs")).sort();
  const all = [];
  for (const file of files) {
    const mod = await import(pathToFileURL(join(dir, file)).href);
    const list = mod.default;
    if (!Array.isArray(list)) throw new Error(`${file}: the default export is not an array`);
    for (const scenario of list) {
      if (!scenario?.name || !VIEWS[scenario.view]) throw new Error(`${file}: scenario without a name or known view`);
      all.push({ ...scenario, file });
    }
  }
  return all.filter((s) => `${s.view}-${s.name}`.includes(only));
}

function pageInit(setupSource, theme, args) {
  // Sent as text: runs in the page after the fake bridge is installed.
  return `(() => {
    const fake = globalThis.__pelkoraFake;
    const kit = globalThis.__pelkoraKit;
    (${setupSource})(fake, kit, ${JSON.stringify(args ?? null)});
    const transport = globalThis.__pelkoraFakeBridge;
    const invoke = transport.invoke.bind(transport);
    transport.invoke = (cmd, a) => cmd !== "get_settings" ? invoke(cmd, a)
      : invoke(cmd, a).then((s) => ({ ...(s ?? kit.defaultSettings()), theme: ${JSON.stringify(theme)} }));
  })();`;
}

async function shoot(browser, fakeSource, dist, scenario, theme, text, outDir) {
  const base = VIEWS[scenario.view];
  const logical = { width: scenario.size?.width ?? base.width, height: scenario.size?.height ?? base.height };
  const size = text === 1 ? logical : scaledViewport(logical, text);
  const context = await browser.newContext({ viewport: size, deviceScaleFactor: text, locale: "lt-LT" });
  const page = await context.newPage();
  if (scenario.media) await page.emulateMedia(scenario.media);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
  });
  page.on("requestfailed", (req) => problems.push(`request failed: ${req.url()}`));

  await page.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const file = join(dist, decodeURIComponent(url.pathname));
    if (!file.startsWith(dist) || !existsSync(file)) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({
      status: 200,
      headers: { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": CSP },
      body: readFileSync(file),
    });
  });
  await page.addInitScript({ content: fakeSource });
  const setup = scenario.setup ? scenario.setup.toString() : "() => {}";
  await page.addInitScript({ content: pageInit(normaliseFunction(setup), theme, scenario.args) });

  const frames = (n = 1) =>
    page.evaluate(
      (count) =>
        new Promise((done) => {
          let left = count;
          const step = () => (--left <= 0 ? done() : requestAnimationFrame(step));
          requestAnimationFrame(step);
        }),
      n,
    );
  const ctx = {
    theme,
    frames,
    emit: async (name, payload) => {
      await page.evaluate(([n, p]) => globalThis.__pelkoraFake.emit(n, p), [name, payload]);
    },
    calls: (cmd) => page.evaluate((c) => globalThis.__pelkoraFake.callsOf(c), cmd),
  };

  try {
    await page.goto(`${ORIGIN}/index.html?view=${scenario.view}`);
    await page.waitForFunction(() => (document.getElementById("app")?.childElementCount ?? 0) > 0, null, {
      timeout: 5000,
    });
    await frames(2);
    if (scenario.actions) await scenario.actions(page, ctx);
    await frames(3);
    await page.evaluate(() => document.fonts.ready);
    if (base.fitted && !scenario.size?.height) {
      const fits = await ctx.calls("fit_height");
      const last = fits.at(-1)?.height;
      if (typeof last === "number" && last > 0) {
        const height = text === 1 ? Math.min(Math.ceil(last), MAX_HEIGHT) : fittedHeight(last, text);
        await page.setViewportSize({ width: size.width, height });
        await frames(2);
      }
    }
    const png = await page.screenshot({ omitBackground: true, animations: "disabled" });
    problems.push(...(await checkAccessibility(page, scenario)));
    problems.push(...(await checkNothingCut(page)));
    // Last: the walk moves the focus, which the picture and axe must not see.
    problems.push(...(await checkKeyboard(page)));
    // A failed scenario leaves no picture that could pass for a good one.
    if (problems.length === 0)
      writeFileSync(join(outDir, `${scenario.view}-${scenario.name}-${theme}${textSuffix(text)}.png`), png);
  } catch (error) {
    problems.push(`scenario failed: ${error?.stack ?? error}`);
  } finally {
    await context.close();
  }
  return problems;
}

// Every state in each of its themes at 100 % text; at 150 % in its first
// theme and 200 % in its last (light and dark where it has both), and in
// forced colours at both sizes in every theme.
function shotsOf(scenario) {
  const themes = scenario.themes ?? ["light", "dark"];
  const shots = themes.map((theme) => [theme, 1]);
  const forced = scenario.media?.forcedColors === "active";
  for (const text of TEXT_SIZES.filter((t) => t !== 1)) {
    if (forced) for (const theme of themes) shots.push([theme, text]);
    else shots.push([text === 1.5 ? themes[0] : themes.at(-1), text]);
  }
  return shots;
}

// Method shorthand ("setup(fake) {…}") is not an expression on its own.
function normaliseFunction(source) {
  if (/^(async\s+)?function\b/.test(source) || /^(async\s*)?(\([^)]*\)|[\w$]+)\s*=>/.test(source)) return source;
  return source.replace(/^(async\s+)?/, (m) => `${m}function `);
}

async function main() {
  const { dist, only } = parseArgs(process.argv.slice(2));
  if (!existsSync(join(dist, "index.html"))) {
    console.error(`no built page at ${dist}; run the build first`);
    process.exit(2);
  }
  const scenarios = await loadScenarios(only);
  if (scenarios.length === 0) {
    console.error("no scenarios selected");
    process.exit(2);
  }
  const outDir = join(here, "screenshots");
  mkdirSync(outDir, { recursive: true });
  if (!only) for (const f of readdirSync(outDir)) if (f.endsWith(".png")) rmSync(join(outDir, f));

  const fakeSource = await fakeBridgeScript();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"],
  });
  let failed = 0;
  let shots = 0;
  try {
    for (const scenario of scenarios) {
      for (const [theme, text] of shotsOf(scenario)) {
        const label = `${scenario.view}-${scenario.name}-${theme}${textSuffix(text)}`;
        const problems = await shoot(browser, fakeSource, dist, scenario, theme, text, outDir);
        if (problems.length) {
          failed++;
          console.error(`FAIL ${label} (${scenario.file})`);
          for (const p of problems) console.error(`  ${p}`);
        } else {
          shots++;
          console.log(`ok   ${label}`);
        }
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`${shots} passed, ${failed} failed`);
  for (const line of exceptions()) console.log(`axe rule left out: ${line}`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
