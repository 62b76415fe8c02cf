// The dialect's blocks: reading a document body into the editor's flat block
// list and writing the list back. Reading never throws; text that no rule
// claims stays paragraph text.
import { isListBlock, type DocBlock, type ListBlock } from "./docModel";
import { formatTableComment, isTableDelimiter, parseTableComment } from "./tables";

// Toggles nested deeper than this are read as paragraph text, so hostile
// input cannot exhaust the stack.
const MAX_TOGGLE_DEPTH = 16;

const FENCE = /^(`{3,})(.*)$/;
const HEADING = /^(#{1,6})(?:[ \t]+(.*)|[ \t]*)$/;
const HEADING_START = /^#{1,6}[ \t]/;
const TASK = /^([ \t]*)[-*][ \t]+\[([ xX])\](?:[ \t]+(.*)|[ \t]*)$/;
const BULLET = /^([ \t]*)[-*+](?:[ \t]+(.*)|[ \t]*)$/;
const ORDERED = /^([ \t]*)(\d{1,9})\.(?:[ \t]+(.*)|[ \t]*)$/;
const CALLOUT = /^>\s*\[!(\w+)\]\s*(.*)$/;
const QUOTE = /^> ?(.*)$/;
const DIVIDER = /^(?:-{3,}|\*{3,}|_{3,})$/;
const DETAILS_OPEN = /^<details(\s+open)?(?:\s+data-level="([1-6])")?\s*>/i;
const SUMMARY = /^\s*<summary>([\s\S]*?)<\/summary>/i;

function isBlank(line: string): boolean {
  return line.trim() === "";
}

function indentWidth(indent: string): number {
  let width = 0;
  for (const ch of indent) width += ch === "\t" ? 2 : 1;
  return width;
}

function isMathLine(line: string): boolean {
  const t = line.trim();
  return t === "$$" || singleLineMath(t) !== null;
}

function singleLineMath(trimmed: string): string | null {
  if (trimmed.length < 5 || !trimmed.startsWith("$$") || !trimmed.endsWith("$$")) return null;
  const content = trimmed.slice(2, -2).trim();
  return content ? content : null;
}

function isListLine(line: string): boolean {
  return TASK.test(line) || BULLET.test(line) || ORDERED.test(line);
}

function isTableStart(lines: string[], i: number): boolean {
  return lines[i].includes("|") && i + 1 < lines.length && isTableDelimiter(lines[i + 1]);
}

// Whether a line under a list item starts a block of its own rather than
// continuing the item's text.
function startsBlockInList(lines: string[], i: number): boolean {
  const line = lines[i];
  const t = line.trimStart();
  return (
    isListLine(line) ||
    HEADING.test(t) ||
    t.startsWith("```") ||
    t.startsWith(">") ||
    DIVIDER.test(line.trim()) ||
    isMathLine(line) ||
    DETAILS_OPEN.test(t) ||
    isTableStart(lines, i)
  );
}

// Whether a line ends a paragraph.
function startsBlockAfterParagraph(line: string): boolean {
  if (FENCE.test(line) || HEADING_START.test(line) || line.startsWith(">")) return true;
  if (DIVIDER.test(line.trim()) || isMathLine(line) || DETAILS_OPEN.test(line)) return true;
  const list = /^([ \t]*)(?:[-*+]|\d{1,9}\.)[ \t]/.exec(line);
  return !!list && indentWidth(list[1]) < 2;
}

function decodeEntities(text: string): string {
  return text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
}

function encodeEntities(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

interface Step {
  blocks: DocBlock[];
  next: number;
}

function readFence(lines: string[], i: number): Step | null {
  const open = FENCE.exec(lines[i]);
  if (!open) return null;
  const length = open[1].length;
  let k = i + 1;
  while (k < lines.length) {
    const t = lines[k].trim();
    if (/^`+$/.test(t) && t.length >= length) break;
    k++;
  }
  const block: DocBlock = { type: "code", lang: open[2].trim(), text: lines.slice(i + 1, k).join("\n") };
  return { blocks: [block], next: Math.min(k + 1, lines.length) };
}

function readMath(lines: string[], i: number): Step | null {
  const t = lines[i].trim();
  const single = singleLineMath(t);
  if (single !== null) return { blocks: [{ type: "math", text: single }], next: i + 1 };
  if (t !== "$$") return null;
  for (let k = i + 1; k < lines.length; k++) {
    if (lines[k].trim() === "$$")
      return {
        blocks: [
          {
            type: "math",
            text: lines
              .slice(i + 1, k)
              .join("\n")
              .trim(),
          },
        ],
        next: k + 1,
      };
  }
  return null;
}

// Per line, the running count of opening "<details" tags less closing
// "</details>" ones, and the smallest count from each line on; with them a
// toggle whose end does not exist is rejected at once.
interface DetailsCounts {
  running: number[];
  lowestFrom: number[];
}

function countDetails(lines: string[]): DetailsCounts {
  const running: number[] = [];
  let count = 0;
  for (const line of lines) {
    const lower = line.toLowerCase();
    count += (lower.match(/<details/g)?.length ?? 0) - (lower.match(/<\/details>/g)?.length ?? 0);
    running.push(count);
  }
  const lowestFrom = running.slice();
  for (let k = lowestFrom.length - 2; k >= 0; k--) lowestFrom[k] = Math.min(lowestFrom[k], lowestFrom[k + 1]);
  return { running, lowestFrom };
}

function readToggle(lines: string[], i: number, depth: number, counts: () => DetailsCounts): Step | null {
  const open = DETAILS_OPEN.exec(lines[i]);
  if (!open || depth >= MAX_TOGGLE_DEPTH) return null;
  const { running, lowestFrom } = counts();
  const before = i > 0 ? running[i - 1] : 0;
  if (lowestFrom[i] > before) return null;
  let k = i;
  while (running[k] > before) k++;
  let rest = lines
    .slice(i, k + 1)
    .join("\n")
    .slice(open[0].length);
  const summary = SUMMARY.exec(rest);
  if (summary) rest = rest.slice(summary[0].length);
  rest = rest.trimEnd();
  if (rest.toLowerCase().endsWith("</details>")) rest = rest.slice(0, -"</details>".length);
  rest = rest.trim();
  const block: DocBlock = {
    type: "toggle",
    summary: summary ? decodeEntities(summary[1].trim()) : "",
    open: !!open[1],
    children: rest ? parseLines(rest.split("\n"), depth + 1) : [],
  };
  if (open[2]) block.level = Number(open[2]);
  return { blocks: [block], next: k + 1 };
}

function readHeading(lines: string[], i: number): Step | null {
  const m = HEADING.exec(lines[i]);
  if (!m) return null;
  return { blocks: [{ type: "heading", level: m[1].length, text: m[2] ?? "" }], next: i + 1 };
}

// A list item line: its block (without continuation lines) and content column.
function listItem(line: string): { block: ListBlock; width: number; column: number } | null {
  const task = TASK.exec(line);
  if (task) {
    const width = indentWidth(task[1]);
    const block: ListBlock = { type: "task", checked: task[2] !== " ", text: task[3] ?? "", depth: width >> 1 };
    return { block, width, column: width + 6 };
  }
  const bullet = BULLET.exec(line);
  if (bullet) {
    const width = indentWidth(bullet[1]);
    return { block: { type: "bullet", text: bullet[2] ?? "", depth: width >> 1 }, width, column: width + 2 };
  }
  const ordered = ORDERED.exec(line);
  if (ordered) {
    const width = indentWidth(ordered[1]);
    const block: ListBlock = { type: "ordered", number: Number(ordered[2]), text: ordered[3] ?? "", depth: width >> 1 };
    return { block, width, column: width + ordered[2].length + 2 };
  }
  return null;
}

// Removes up to `width` columns of leading white space.
function dedent(line: string, width: number): string {
  let used = 0;
  let i = 0;
  while (i < line.length && used < width && (line[i] === " " || line[i] === "\t")) {
    used += line[i] === "\t" ? 2 : 1;
    i++;
  }
  return line.slice(i);
}

function readListItem(lines: string[], i: number, previous: DocBlock | undefined): Step | null {
  const item = listItem(lines[i]);
  if (!item || (item.width >= 2 && !isListBlock(previous))) return null;
  const texts = [item.block.text];
  let k = i + 1;
  while (k < lines.length && !isBlank(lines[k]) && !startsBlockInList(lines, k)) {
    const lead = /^[ \t]*/.exec(lines[k])![0];
    if (indentWidth(lead) < item.column) break;
    texts.push(dedent(lines[k], item.column));
    k++;
  }
  item.block.text = texts.join("\n");
  return { blocks: [item.block], next: k };
}

function readQuote(lines: string[], i: number): Step | null {
  const callout = CALLOUT.exec(lines[i]);
  if (!callout && !lines[i].startsWith(">")) return null;
  const texts: string[] = [];
  if (!callout) texts.push(QUOTE.exec(lines[i])![1]);
  else if (callout[2]) texts.push(callout[2]);
  let k = i + 1;
  for (; k < lines.length && lines[k].startsWith(">"); k++) texts.push(QUOTE.exec(lines[k])![1]);
  const text = texts.join("\n");
  const block: DocBlock = callout
    ? { type: "callout", variant: callout[1].toLowerCase(), text }
    : { type: "quote", text };
  return { blocks: [block], next: k };
}

function readTable(lines: string[], i: number): Step | null {
  if (!isTableStart(lines, i)) return null;
  let k = i + 2;
  while (k < lines.length && lines[k].includes("|") && !isBlank(lines[k])) k++;
  const block: DocBlock = { type: "table", text: lines.slice(i, k).join("\n") };
  const schema = k < lines.length ? parseTableComment(lines[k]) : null;
  if (schema) {
    block.schema = schema;
    k++;
  }
  return { blocks: [block], next: k };
}

function readParagraph(lines: string[], i: number): Step {
  let k = i + 1;
  while (k < lines.length && !isBlank(lines[k]) && !startsBlockAfterParagraph(lines[k])) k++;
  return { blocks: [{ type: "paragraph", text: lines.slice(i, k).join("\n") }], next: k };
}

function readBlank(lines: string[], i: number, produced: number): Step {
  let k = i;
  while (k < lines.length && isBlank(lines[k])) k++;
  const extra = produced > 0 && k < lines.length ? k - i - 1 : 0;
  const blocks: DocBlock[] = [];
  for (let n = 0; n < extra; n++) blocks.push({ type: "paragraph", text: "" });
  return { blocks, next: k };
}

function parseLines(lines: string[], depth: number): DocBlock[] {
  const blocks: DocBlock[] = [];
  let details: DetailsCounts | undefined;
  const counts = () => (details ??= countDetails(lines));
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const step = isBlank(line)
      ? readBlank(lines, i, blocks.length)
      : (readFence(lines, i) ??
        readMath(lines, i) ??
        readToggle(lines, i, depth, counts) ??
        readHeading(lines, i) ??
        readListItem(lines, i, blocks[blocks.length - 1]) ??
        readQuote(lines, i) ??
        (DIVIDER.test(line.trim()) ? { blocks: [{ type: "divider" } as DocBlock], next: i + 1 } : null) ??
        readTable(lines, i) ??
        readParagraph(lines, i));
    blocks.push(...step.blocks);
    i = step.next;
  }
  return blocks;
}

export function parseDocument(text: string): DocBlock[] {
  const blocks = parseLines(text.replace(/\r\n?/g, "\n").split("\n"), 0);
  return blocks.length ? blocks : [{ type: "paragraph", text: "" }];
}

function listPrefix(block: ListBlock): string {
  if (block.type === "bullet") return "- ";
  if (block.type === "task") return block.checked ? "- [x] " : "- [ ] ";
  return (block.number > 0 ? block.number : 1) + ". ";
}

function writeListItem(block: ListBlock, depth: number): string {
  const prefix = "  ".repeat(depth) + listPrefix(block);
  const continuation = " ".repeat(prefix.length);
  return block.text
    .split("\n")
    .map((line, n) => (n === 0 ? prefix + line : continuation + line).trimEnd())
    .join("\n");
}

function codeFenceFor(text: string): string {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return "`".repeat(Math.max(3, longest + 1));
}

function writeQuoteLines(lines: string[], first: string): string {
  return lines.map((line, n) => ((n === 0 ? first : "> ") + line).trimEnd()).join("\n");
}

function writeToggle(block: Extract<DocBlock, { type: "toggle" }>): string {
  const level = block.level !== undefined && block.level >= 1 && block.level <= 6 ? Math.floor(block.level) : 0;
  const open =
    "<details" +
    (block.open ? " open" : "") +
    (level ? ` data-level="${level}"` : "") +
    "><summary>" +
    encodeEntities(block.summary) +
    "</summary>";
  if (!block.children.length) return open + "\n\n</details>";
  return open + "\n\n" + serializeBlocks(block.children) + "\n\n</details>";
}

// A paragraph that starts with a lone "$$" line (one that had no closing line)
// keeps it as text: escaped, it cannot pair with a later math block's fence.
function writeParagraph(text: string): string {
  return text.split("\n", 1)[0].trim() === "$$" ? "\\" + text.trimStart() : text;
}

// The Markdown form of one block; list items are written by the caller,
// which knows their clamped depth.
function blockForm(block: Exclude<DocBlock, ListBlock>): string {
  switch (block.type) {
    case "paragraph":
      return writeParagraph(block.text);
    case "heading": {
      const level = Math.min(6, Math.max(1, Math.floor(block.level) || 1));
      return ("#".repeat(level) + " " + block.text.replace(/\n/g, " ")).trimEnd();
    }
    case "quote":
      return block.text
        .split("\n")
        .map((line) => ("> " + line).trimEnd())
        .join("\n");
    case "callout":
      return writeQuoteLines(block.text.split("\n"), "> [!" + block.variant + "] ");
    case "code": {
      const fence = codeFenceFor(block.text);
      // A language that begins with a backtick would lengthen the fence.
      const lang = block.lang.startsWith("`") ? " " + block.lang : block.lang;
      return fence + lang + "\n" + block.text + "\n" + fence;
    }
    case "math":
      return "$$\n" + block.text + "\n$$";
    case "divider":
      return "---";
    case "table": {
      const comment = formatTableComment(block.schema);
      return comment ? block.text + "\n" + comment : block.text;
    }
    case "toggle":
      return writeToggle(block);
  }
}

export function serializeBlocks(blocks: DocBlock[]): string {
  let out = "";
  let previous: DocBlock | undefined;
  let previousDepth = -1;
  for (const block of blocks) {
    if (block.type === "paragraph" && block.text.trim() === "") {
      if (out) out += "\n";
      previous = block;
      previousDepth = -1;
      continue;
    }
    let form: string;
    if (isListBlock(block)) {
      const depth = Math.min(Math.max(0, Math.floor(block.depth ?? 0) || 0), previousDepth + 1);
      form = writeListItem(block, depth);
      previousDepth = depth;
    } else {
      form = blockForm(block);
      previousDepth = -1;
    }
    if (!form) continue;
    if (out) out += isListBlock(block) && isListBlock(previous) ? "\n" : "\n\n";
    out += form;
    previous = block;
  }
  return out.trimEnd();
}
