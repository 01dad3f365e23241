/** An answer as a screen reader is to say it. */

const BLOCKS = new Set([
  "P", "DIV", "LI", "UL", "OL", "H1", "H2", "H3", "H4", "H5", "H6",
  "PRE", "BLOCKQUOTE", "TR", "TABLE", "SECTION", "HR", "DL", "DT", "DD",
]);

/**
 * A rendered answer as it is to be heard: its words without the Markdown
 * that drew it (no stars, hashes or bars read aloud), a line for each block.
 */
export function spokenText(node: Node): string {
  const parts: string[] = [];
  const walk = (n: Node): void => {
    if (n.nodeType === n.TEXT_NODE) {
      parts.push(n.nodeValue ?? "");
      return;
    }
    if (n.nodeType !== n.ELEMENT_NODE) return;
    const e = n as Element;
    if (e.getAttribute("aria-hidden") === "true") return;
    if (e.tagName === "BR") {
      parts.push("\n");
      return;
    }
    const block = BLOCKS.has(e.tagName);
    if (block) parts.push("\n");
    e.childNodes.forEach(walk);
    if (block) parts.push("\n");
  };
  walk(node);
  return parts
    .join("")
    .replace(/[ \t\u00a0]+/g, " ")
    .replace(/ ?\n[\s]*/g, "\n")
    .trim();
}
