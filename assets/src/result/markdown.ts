// Model output as Markdown: parsed by marked, then sanitised before it may
// touch the page. The answer is hostile input as far as the page goes.

import DOMPurify from "dompurify";
import { Marked } from "marked";

const markdown = new Marked({ gfm: true, breaks: true, async: false });

const FORBID_TAGS = ["img", "style", "iframe", "form", "input"];

/**
 * The sanitised nodes, ready to append. Taking the sanitiser's own tree
 * (rather than its HTML text set as innerHTML) skips a second parse, which
 * matters when a long answer is rendered again every frame.
 */
export function renderMarkdown(text: string): DocumentFragment {
  // A render that does not change the text (the end of a stream, the clock,
  // copy feedback) clones the last tree instead of parsing it all again.
  if (last === null || last.text !== text) {
    const html = markdown.parse(text, { async: false }) as string;
    const nodes = DOMPurify.sanitize(html, { FORBID_TAGS, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
    last = { text, nodes };
  }
  return last.nodes.cloneNode(true) as DocumentFragment;
}

let last: { text: string; nodes: DocumentFragment } | null = null;
