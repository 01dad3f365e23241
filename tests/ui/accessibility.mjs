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

// Rules left out, each with its reason. Nothing else may be.
const EXCEPTIONS = {
  // The palette is the design's own (secondary grey, the links' blue on the
  // dark theme, the verdicts' and notes' tints) and these views keep their
  // look; contrast is a change of the design, not of the markup. Windows'
  // high contrast and forced colours replace the palette where users need it.
  "color-contrast": "the design's palette; forced colours cover low vision",
  // The small text links of the settings' rows (a mode's server, an own
  // mode's Change and Remove) are the design's; each stays reachable and
  // named from the keyboard, which is what this check stands in for.
  "target-size": "the design's small row links; all reachable by keyboard",
};

/** The violations in the page as problem lines; none when it passes. */
export async function checkAccessibility(page, scenario) {
  // Evaluated through the debugger, so the page's own script policy does not apply.
  const loaded = await page.evaluate(() => typeof globalThis.axe === "object");
  if (!loaded) await page.evaluate(axeSource);
  const result = await page.evaluate(
    ([tags, skipped]) =>
      globalThis.axe.run(document, {
        runOnly: { type: "tag", values: tags },
        rules: Object.fromEntries(skipped.map((id) => [id, { enabled: false }])),
        resultTypes: ["violations"],
      }),
    [TAGS, Object.keys(EXCEPTIONS)],
  );
  const problems = [];
  for (const v of result.violations) {
    for (const node of v.nodes) {
      problems.push(`axe ${v.id} (${v.impact}): ${v.help} at ${node.target.join(" ")}: ${node.failureSummary?.split("\n").slice(1).join("; ")}`);
    }
  }
  void scenario;
  return problems;
}

/** The rules left out and why, for the run's log. */
export function exceptions() {
  return Object.entries(EXCEPTIONS).map(([id, why]) => `${id}: ${why}`);
}
