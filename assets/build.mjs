// Builds the self-contained view site: node build.mjs <outdir>
// Output: index.html, main.js with its on-demand chunks, styles.css (font
// faces, styles.css, views.css) and fonts/*.woff2. Only relative URLs, so the backend can
// serve the folder as it is.

import { build } from "esbuild";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outArg = process.argv[2];
if (!outArg) {
  console.error("usage: node build.mjs <outdir>");
  process.exit(2);
}
const outdir = resolve(process.cwd(), outArg);

// The subsets the page may need; each face covers only its unicode range.
const SUBSETS = [
  "cyrillic-ext",
  "cyrillic",
  "greek-ext",
  "greek",
  "hebrew",
  "math",
  "symbols",
  "vietnamese",
  "latin-ext",
  "latin",
];

/** Reads the width-axis faces of the font package: subset → unicode range. */
function fontRanges() {
  const require = createRequire(import.meta.url);
  const pkgDir = dirname(require.resolve("@fontsource-variable/open-sans/package.json"));
  const css = readFileSync(join(pkgDir, "wdth.css"), "utf8");
  const ranges = new Map();
  for (const block of css.split("@font-face").slice(1)) {
    const file = /url\(\.\/files\/(open-sans-([a-z-]+)-wdth-normal\.woff2)\)/.exec(block);
    const range = /unicode-range:\s*([^;]+);/.exec(block);
    if (file && range) ranges.set(file[2], { file: join(pkgDir, "files", file[1]), range: range[1].trim() });
  }
  for (const subset of SUBSETS) {
    if (!ranges.has(subset)) throw new Error(`font subset missing from the package: ${subset}`);
  }
  return ranges;
}

function writeFonts() {
  const ranges = fontRanges();
  mkdirSync(join(outdir, "fonts"), { recursive: true });
  const faces = [];
  for (const subset of SUBSETS) {
    const { file, range } = ranges.get(subset);
    const name = `open-sans-${subset}.woff2`;
    copyFileSync(file, join(outdir, "fonts", name));
    faces.push(
      [
        "@font-face {",
        '  font-family: "Open Sans Variable";',
        "  font-style: normal;",
        "  font-display: swap;",
        "  font-weight: 300 800;",
        "  font-stretch: 75% 100%;",
        `  src: url("fonts/${name}") format("woff2-variations");`,
        `  unicode-range: ${range};`,
        "}",
      ].join("\n"),
    );
  }
  return faces.join("\n\n");
}

rmSync(outdir, { recursive: true, force: true });
mkdirSync(outdir, { recursive: true });

await build({
  absWorkingDir: here,
  entryPoints: { main: "src/main.ts" },
  bundle: true,
  splitting: true,
  format: "esm",
  // WebKitGTK 2.50 and current Chromium.
  target: ["es2022", "safari17", "chrome120"],
  minify: true,
  legalComments: "none",
  outdir,
  entryNames: "[name]",
  chunkNames: "[name]-[hash]",
  logLevel: "warning",
});

// One style sheet for the page: the font faces, the shared styles, then the
// rules of the on-demand views (views.css, when present).
const faces = writeFonts();
const sheets = ["styles.css", "views.css"]
  .filter((name) => existsSync(join(here, name)))
  .map((name) => readFileSync(join(here, name), "utf8"));
writeFileSync(join(outdir, "styles.css"), [faces, ...sheets].join("\n\n"));
copyFileSync(join(here, "index.html"), join(outdir, "index.html"));
