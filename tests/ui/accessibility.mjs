// axe-core over a rendered view state: the WCAG 2.0, 2.1 and 2.2 rules of
// levels A and AA. Every state the screenshots show is checked as it is
// shown, so a screen reader's user meets what the test saw.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(resolve(here, "../.."), "assets", "package.json"));

const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa"];

// Rules left out, each with its reason. Nothing else may be; today none is
// (colour contrast is left out in forced colours only, below).
const EXCEPTIONS = {};

/** The violations in the page as problem lines; none when it passes. */
export async function checkAccessibility(page, scenario) {
  // Evaluated through the debugger, so the page's own script policy does not apply.
  const loaded = await page.evaluate(() => typeof globalThis.axe === "object");
  if (!loaded) await page.evaluate(axeSource);
  // In forced colours the system's palette is in force, not ours, and axe
  // reads the page's own colours against the system's background there:
  // contrast is the user's chosen theme's, so it is not measured.
  const skipped = [...Object.keys(EXCEPTIONS)];
  if (scenario?.media?.forcedColors === "active") skipped.push("color-contrast");
  const result = await page.evaluate(
    ([tags, skipped]) =>
      globalThis.axe.run(document, {
        runOnly: { type: "tag", values: tags },
        rules: Object.fromEntries(skipped.map((id) => [id, { enabled: false }])),
        resultTypes: ["violations"],
      }),
    [TAGS, skipped],
  );
  const problems = [];
  for (const v of result.violations) {
    for (const node of v.nodes) {
      problems.push(`axe ${v.id} (${v.impact}): ${v.help} at ${node.target.join(" ")}: ${node.failureSummary?.split("\n").slice(1).join("; ")}`);
    }
  }
  return problems;
}

/** The rules left out and why, for the run's log. */
export function exceptions() {
  return Object.entries(EXCEPTIONS).map(([id, why]) => `${id}: ${why}`);
}
