// The Markdown parser the interface renders model text with: GitHub-flavoured
// Markdown, link targets kept to safe ones, raw HTML shown as text. Building
// one yields the HTML before sanitising, so that tests can compare renderings
// without a document.
import { Lexer, Marked } from "marked";
import type { ReadBlocks } from "./blockCuts";
import { safeLinkTarget } from "./links";

function escapeAttr(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function createMarkdownParser(): Marked {
  const marked = new Marked({ gfm: true, breaks: false, async: false });
  marked.use({
    renderer: {
      link({ href, title, tokens }) {
        const target = safeLinkTarget(href ?? "");
        const text = this.parser.parseInline(tokens);
        const titleAttr = title ? ` title="${escapeAttr(title)}"` : "";
        return `<a href="${escapeAttr(target)}"${titleAttr}>${text}</a>`;
      },
      html({ text }) {
        // Raw HTML from the model is shown as text, never as markup.
        return escapeText(text);
      },
    },
  });
  return marked;
}

// The parser's own reader of top-level blocks, as it reads them when it
// renders (with the extensions it has at the time of the call).
export function blockReader(parser: Marked): ReadBlocks {
  return (text) => new Lexer({ ...parser.defaults }).blockTokens(text);
}
