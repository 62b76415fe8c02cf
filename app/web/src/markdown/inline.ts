// Inline Markdown of the block editor: emphasis, strike-through, underline,
// colour spans, code spans, inline math, links, wikilinks, images.
import { isDocColor, type InlineNode } from "./docModel";

// Nesting deeper than this is kept as literal text, so hostile input cannot
// exhaust the stack.
const MAX_INLINE_DEPTH = 24;

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const WHITE = /\s/;
const LITERAL_STOP = /\\|`|!\[|\[|~~|<u>|<U>|<span|\*|\$/g;

function isWhite(ch: string | undefined): boolean {
  return ch !== undefined && WHITE.test(ch);
}

function pushText(nodes: InlineNode[], text: string): void {
  if (!text) return;
  const last = nodes[nodes.length - 1];
  if (last && last.type === "text") last.text += text;
  else nodes.push({ type: "text", text });
}

// Inline math starting at `at` (a "$"): the index just past the closing "$",
// or -1 when the text there is not math.
function mathEnd(text: string, at: number): number {
  const close = text.indexOf("$", at + 1);
  if (close < 0) return -1;
  const content = text.slice(at + 1, close);
  if (!content || content.includes("\n")) return -1;
  if (isWhite(content[0]) || isWhite(content[content.length - 1])) return -1;
  if (/\d/.test(text[close + 1] ?? "")) return -1;
  return close + 1;
}

function runLength(text: string, at: number, ch: string): number {
  let end = at;
  while (text[end] === ch) end++;
  return end - at;
}

// A code span opened by the backtick run at `at`: its content and end, or
// null when no run of the same length closes it.
function codeSpan(text: string, at: number): { content: string; end: number } | null {
  const n = runLength(text, at, "`");
  let search = at + n;
  while (search < text.length) {
    const next = text.indexOf("`", search);
    if (next < 0) return null;
    const m = runLength(text, next, "`");
    if (m === n) {
      let content = text.slice(at + n, next);
      if (content.length >= 2 && content[0] === " " && content[content.length - 1] === " " && content.trim() !== "")
        content = content.slice(1, -1);
      return { content, end: next + m };
    }
    search = next + m;
  }
  return null;
}

interface StarRun {
  at: number;
  length: number;
}

// The "*" runs after `from` that may close emphasis (not preceded by white
// space), skipping escapes, code spans and inline math.
function* closingRuns(text: string, from: number): Generator<StarRun & { qualifies: boolean }> {
  let i = from;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "\\" && i + 1 < text.length && ASCII_PUNCTUATION.test(text[i + 1])) {
      i += 2;
    } else if (ch === "`") {
      const span = codeSpan(text, i);
      i = span ? span.end : i + runLength(text, i, "`");
    } else if (ch === "$") {
      if (text[i + 1] === "$") i += 2;
      else {
        const end = mathEnd(text, i);
        i = end > 0 ? end : i + 1;
      }
    } else if (ch === "*") {
      const length = runLength(text, i, "*");
      yield { at: i, length, qualifies: !isWhite(text[i - 1]) };
      i += length;
    } else i++;
  }
}

function nextRun(text: string, from: number, accept: (length: number) => boolean): StarRun | null {
  for (const run of closingRuns(text, from)) if (run.qualifies && accept(run.length)) return run;
  return null;
}

interface Parsed {
  nodes: InlineNode[];
  end: number;
}

// Per text being parsed: for each kind of closing search, the first position
// from which it already failed. A later opener of that kind fails too, so
// text full of unclosed openers is read in linear time, not quadratic.
type Failures = Map<string, number>;

function attempt(failures: Failures, kind: string, at: number, search: () => Parsed | null): Parsed | null {
  const failedFrom = failures.get(kind);
  if (failedFrom !== undefined && at >= failedFrom) return null;
  const parsed = search();
  if (!parsed) failures.set(kind, at);
  return parsed;
}

// Emphasis opened by the "*" run at `at`, or null when it stays literal.
function emphasis(text: string, at: number, depth: number): Parsed | null {
  const n = runLength(text, at, "*");
  if (n >= 4 || isWhite(text[at + n]) || at + n >= text.length) return null;
  const inner = (from: number, to: number) => parseInlineAt(text.slice(from, to), depth + 1);
  if (n === 1) {
    const close = nextRun(text, at + 1, (m) => m === 1 || m >= 3);
    if (!close) return null;
    if (close.length === 1) return { nodes: [{ type: "em", children: inner(at + 1, close.at) }], end: close.at + 1 };
    return { nodes: [{ type: "em", children: inner(at + 1, close.at + 2) }], end: close.at + 3 };
  }
  if (n === 2) {
    let singles = 0;
    for (const run of closingRuns(text, at + 2)) {
      if (run.qualifies && run.length >= 2) {
        if (run.length === 3 && singles % 2 === 1)
          return { nodes: [{ type: "strong", children: inner(at + 2, run.at + 1) }], end: run.at + 3 };
        return { nodes: [{ type: "strong", children: inner(at + 2, run.at) }], end: run.at + 2 };
      }
      if (run.length === 1) singles++;
    }
    return null;
  }
  const first = nextRun(text, at + 3, () => true);
  if (!first) return null;
  if (first.length >= 3) {
    const children: InlineNode[] = [{ type: "em", children: inner(at + 3, first.at) }];
    return { nodes: [{ type: "strong", children }], end: first.at + 3 };
  }
  if (first.length === 1) {
    const close = nextRun(text, first.at + 1, (m) => m >= 2);
    if (!close) return null;
    return { nodes: [{ type: "strong", children: inner(at + 2, close.at) }], end: close.at + 2 };
  }
  const close = nextRun(text, first.at + 2, (m) => m === 1 || m >= 3);
  if (!close) return null;
  return { nodes: [{ type: "em", children: inner(at + 1, close.at) }], end: close.at + 1 };
}

// The first index from `from` on where `matches` holds, skipping backslash
// escapes, so that an escaped closing form stays text.
function findUnescaped(text: string, from: number, matches: (at: number) => boolean): number {
  for (let k = from; k < text.length; k++) {
    if (text[k] === "\\" && ASCII_PUNCTUATION.test(text[k + 1] ?? "")) k++;
    else if (matches(k)) return k;
  }
  return -1;
}

function strike(text: string, at: number, depth: number): Parsed | null {
  if (at + 2 >= text.length || isWhite(text[at + 2])) return null;
  const close = findUnescaped(
    text,
    at + 2,
    (k) => k > at + 2 && text[k] === "~" && text[k + 1] === "~" && !isWhite(text[k - 1]) && text[k - 1] !== "~",
  );
  if (close < 0) return null;
  return { nodes: [{ type: "strike", children: parseInlineAt(text.slice(at + 2, close), depth + 1) }], end: close + 2 };
}

function underline(text: string, at: number, depth: number): Parsed | null {
  if (text.slice(at, at + 3).toLowerCase() !== "<u>") return null;
  const close = findUnescaped(text, at + 3, (k) => text.startsWith("</u>", k) || text.startsWith("</U>", k));
  if (close < 0) return null;
  return {
    nodes: [{ type: "underline", children: parseInlineAt(text.slice(at + 3, close), depth + 1) }],
    end: close + 4,
  };
}

const SPAN_OPEN = /^<span data-(color|bg)="([^"]*)">/;

function colorSpan(text: string, at: number, depth: number): Parsed | null {
  const open = SPAN_OPEN.exec(text.slice(at, at + 64));
  if (!open || !isDocColor(open[2])) return null;
  let level = 1;
  const start = at + open[0].length;
  const close = findUnescaped(text, start, (k) => {
    if (text.startsWith("<span", k)) level++;
    else if (text.startsWith("</span>", k)) level--;
    return level === 0;
  });
  if (close < 0) return null;
  const children = parseInlineAt(text.slice(start, close), depth + 1);
  const node: InlineNode =
    open[1] === "color" ? { type: "color", color: open[2], children } : { type: "color", bg: open[2], children };
  return { nodes: [node], end: close + 7 };
}

const WIKILINK = /^\[\[([^\]]*)\]\]/;
const IMAGE = /^!\[([^\]]*)\]\(([^)]*)\)/;
const LINK = /^\[([^\]]+)\]\(((?:[^()]|\([^()]*\))*)\)/;

// One construct at `at`, or null when the character there is literal.
function construct(text: string, at: number, depth: number, failures: Failures): Parsed | null {
  const ch = text[at];
  if (ch === "\\" && at + 1 < text.length && ASCII_PUNCTUATION.test(text[at + 1]))
    return { nodes: [{ type: "text", text: text[at + 1] }], end: at + 2 };
  if (ch === "$") {
    if (text[at + 1] === "$") return { nodes: [{ type: "text", text: "$$" }], end: at + 2 };
    const end = mathEnd(text, at);
    return end > 0 ? { nodes: [{ type: "math", text: text.slice(at + 1, end - 1) }], end } : null;
  }
  if (ch === "`") {
    const n = runLength(text, at, "`");
    const code = attempt(failures, "`" + n, at, () => {
      const span = codeSpan(text, at);
      return span && { nodes: [{ type: "code", text: span.content }], end: span.end };
    });
    return code ?? { nodes: [{ type: "text", text: text.slice(at, at + n) }], end: at + n };
  }
  if (depth >= MAX_INLINE_DEPTH) return null;
  if (ch === "[" || ch === "!") {
    const rest = text.slice(at);
    const wiki = WIKILINK.exec(rest);
    if (wiki) return { nodes: [{ type: "wikilink", text: wiki[1] }], end: at + wiki[0].length };
    const image = IMAGE.exec(rest);
    if (image) return { nodes: [{ type: "image", alt: image[1], src: image[2] }], end: at + image[0].length };
    const link = LINK.exec(rest);
    if (link)
      return {
        nodes: [{ type: "link", href: link[2], children: parseInlineAt(link[1], depth + 1) }],
        end: at + link[0].length,
      };
    return null;
  }
  if (ch === "*") {
    const n = runLength(text, at, "*");
    const opensEmphasis = n < 4 && at + n < text.length && !isWhite(text[at + n]);
    const parsed = opensEmphasis && attempt(failures, "*" + n, at, () => emphasis(text, at, depth));
    return parsed || { nodes: [{ type: "text", text: text.slice(at, at + n) }], end: at + n };
  }
  if (ch === "~" && text[at + 1] === "~") {
    const parsed = attempt(failures, "~~", at, () => strike(text, at, depth));
    return parsed ?? { nodes: [{ type: "text", text: "~~" }], end: at + 2 };
  }
  if (ch === "<") {
    if (text.slice(at, at + 3).toLowerCase() === "<u>")
      return attempt(failures, "<u>", at, () => underline(text, at, depth));
    if (text.startsWith("<span", at)) return attempt(failures, "<span", at, () => colorSpan(text, at, depth));
  }
  return null;
}

function parseInlineAt(text: string, depth: number): InlineNode[] {
  const nodes: InlineNode[] = [];
  const failures: Failures = new Map();
  let i = 0;
  while (i < text.length) {
    const parsed = construct(text, i, depth, failures);
    if (parsed) {
      for (const node of parsed.nodes) {
        if (node.type === "text") pushText(nodes, node.text);
        else nodes.push(node);
      }
      i = parsed.end;
      continue;
    }
    LITERAL_STOP.lastIndex = i + 1;
    const stop = LITERAL_STOP.exec(text);
    const end = stop ? stop.index : text.length;
    pushText(nodes, text.slice(i, end));
    i = end;
  }
  return nodes;
}

export function parseInline(text: string): InlineNode[] {
  return parseInlineAt(text, 0);
}

// Backslashes before whatever would otherwise start a construct.
function escapeText(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const rest = text.slice(i + 1, i + 6).toLowerCase();
    const escape =
      ch === "\\" ||
      ch === "*" ||
      ch === "`" ||
      ch === "[" ||
      (ch === "~" && text[i + 1] === "~") ||
      (ch === "<" &&
        (rest.startsWith("u>") || rest.startsWith("/u>") || rest.startsWith("span") || rest.startsWith("/span"))) ||
      (ch === "$" && text[i + 1] !== "$" && mathEnd(text, i) > 0);
    out += escape ? "\\" + ch : ch;
  }
  return out;
}

// What a top-level node list reads as, for comparing a written form with the
// nodes it came from: the node types, with the text of text nodes.
function outline(nodes: InlineNode[]): string[] {
  const out: string[] = [];
  for (const node of nodes) {
    if (node.type !== "text") out.push(node.type);
    else if (out.length && out[out.length - 1].startsWith("text:")) out[out.length - 1] += node.text;
    else if (node.text) out.push("text:" + node.text);
  }
  return out;
}
function wrapTrimmed(content: string, delimiter: string): string {
  const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(content);
  if (!match || match[2] === "") return content;
  return match[1] + delimiter + match[2] + delimiter + match[3];
}

function codeFence(text: string): string {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const fence = "`".repeat(longest + 1);
  const pad =
    text.startsWith("`") || text.endsWith("`") || (text.startsWith(" ") && text.endsWith(" ") && text.trim() !== "");
  return pad ? fence + " " + text + " " + fence : fence + text + fence;
}

function serializeNode(node: InlineNode, escape: boolean): string {
  switch (node.type) {
    case "text":
      return escape ? escapeText(node.text) : node.text;
    case "strong":
      return wrapTrimmed(serializeInline(node.children, true), "**");
    case "em":
      return wrapTrimmed(serializeInline(node.children, true), "*");
    case "strike":
      return wrapTrimmed(serializeInline(node.children, true), "~~");
    case "underline": {
      const content = serializeInline(node.children, true);
      return content ? "<u>" + content + "</u>" : "";
    }
    case "color": {
      const content = serializeInline(node.children, escape);
      if (!content) return "";
      const [attribute, name] = node.color !== undefined ? ["color", node.color] : ["bg", node.bg ?? ""];
      if (!isDocColor(name)) return content;
      return `<span data-${attribute}="${name}">${content}</span>`;
    }
    case "code":
      return codeFence(node.text);
    case "math":
      return "$" + node.text + "$";
    case "link": {
      const content = serializeInline(node.children, escape);
      if (!content) return "";
      return node.href ? "[" + content + "](" + node.href + ")" : content;
    }
    case "wikilink":
      return "[[" + node.text + "]]";
    case "image":
      return "![" + node.alt + "](" + node.src + ")";
    case "br":
      return "\n";
  }
}

function serializeList(nodes: InlineNode[], escape: boolean): string {
  let out = "";
  for (const node of nodes) out += serializeNode(node, escape);
  return out;
}

// Top-level text is written as it is unless it would then read back as
// something else (an escaped "\*" in the file must not turn into emphasis);
// then all text is escaped like text inside formatting.
function serializeTopLevel(nodes: InlineNode[]): string {
  const raw = nodes.map((node) => (node.type === "text" ? node.text : serializeNode(node, false))).join("");
  const written = nodes.filter((node) => node.type === "text" || serializeNode(node, false) !== "");
  if (outline(parseInline(raw)).join("\u0000") === outline(written).join("\u0000")) return raw;
  return serializeList(nodes, true);
}

// Adjacent formatting can merge when written ("*a*" then "*b*"); the written
// form is therefore read back, and what that reads as is written instead,
// so that the text saved is the text the next load reads.
export function serializeInline(nodes: InlineNode[], escape = false): string {
  if (escape) return serializeList(nodes, true);
  let out = serializeTopLevel(nodes);
  for (let round = 0; round < 2; round++) {
    const again = serializeTopLevel(parseInline(out));
    if (again === out) break;
    out = again;
  }
  return out;
}
