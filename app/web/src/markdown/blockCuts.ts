// A long Markdown text is rendered in parts, so that text streaming in
// costs in proportion to what arrived rather than to the whole answer. A
// part ends just after a blank line outside a fenced code block, display
// math or a raw HTML block that runs to a closing marker, before a line that
// starts with neither white space (which could continue a list item or an
// indented code block) nor a list marker (which could continue the list
// before the blank line). Lines are read as the renderer reads them: a lone
// carriage return ends a line too, and fences open and close by its rules.
// The text between such cuts renders the same alone as within the whole,
// given the reference definitions ("[r]: /url") of the whole text, which
// hold wherever they stand (linkDefs.ts): the scan marks the parts that may
// hold one. The line scan cannot follow every block (a fence inside a list
// item or an HTML block is none at the top level), so where it is given the
// renderer's block reader, each cut is made only where the renderer starts a
// block too, and a refused cut takes over the renderer's open block, which
// puts the scan back in step. A text streaming in is read in the chunks it
// arrived in (textChunks.ts): a scan reads only the lines added since the
// last one and copies out only the parts it cuts.
import { textExtends, type ScanText } from "./textChunks";

// Texts shorter than this render whole once settled.
export const PARTED_FROM_CHARS = 32 * 1024;
// The shortest part, so that a long answer does not become thousands of parts.
export const SHORTEST_PART_CHARS = 16 * 1024;
// The first part is shorter. An answer's first part is on screen when it is
// cut off, and a finished part is contained, which lays it out again whole
// in that frame: a part of 16 KB took longer than a frame to lay out again.
// The parts after it are mostly off screen by the time they are cut.
export const SHORTEST_FIRST_PART_CHARS = 4 * 1024;
// The shortest piece of the part still growing: while a message streams, its
// last part renders in pieces, so that a frame renders again only the piece
// that grew.
export const SHORTEST_PIECE_CHARS = 1024;

// A fence: up to three spaces, then three or more backticks or tildes, then
// the info string, which for backticks may hold no backtick (such a line is
// text: "``` js `x`" opens nothing).
const FENCE = /^ {0,3}(`{3,}|~{3,})([\s\S]*)$/;
// What may follow a closing fence's opening run: more fence characters of
// either kind, then spaces only (the renderer's rule).
const FENCE_CLOSE_TAIL = /^[`~]* *$/;
const MATH = /^(\${1,2})$/;
const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;
// Raw HTML blocks that a blank line does not end, with their ends.
const HTML_BLOCKS: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
  [/^ {0,3}<![A-Za-z]/, />/],
];

// The renderer's top-level blocks of a text, in order, each with its kind and
// its text.
export type ReadBlocks = (text: string) => readonly { type: string; raw: string }[];

// Where a scan of a growing text stopped, so that the next scan reads only
// what was added.
export interface CutScan {
  text: ScanText; // the text scanned, up to `scanned`
  scanned: number; // the offset of the first line not yet read
  cuts: number[]; // offsets where a new part starts
  partPieces: string[][]; // each part that ends at a cut, in the pieces it was read in
  pieces: number[]; // offsets after the last cut where a new piece starts
  partDefs: boolean[]; // whether each part that ends at a cut may hold a reference definition
  defs: boolean; // whether the part being scanned may hold one
  refused: number; // the offset of the last cut the renderer refused, or -1
  touched: boolean; // whether a block opened or closed since the last cut or piece
  fence: string | null; // the opening fence of an unclosed code block
  math: string | null; // the opening line of unclosed display math
  html: RegExp | null; // the end of an unclosed raw HTML block
  blank: boolean; // whether the last line read was blank
}

export function emptyScan(): CutScan {
  return {
    text: "",
    scanned: 0,
    cuts: [],
    partPieces: [],
    pieces: [],
    partDefs: [],
    defs: false,
    refused: -1,
    touched: false,
    fence: null,
    math: null,
    html: null,
    blank: false,
  };
}

// A copy of a part that does not keep the whole text it was cut from alive:
// a slice refers to the string it was cut from, while slicing a joined
// string first copies it into one of its own.
function detached(part: string): string {
  return ("\n" + part).slice(1);
}

// The opening run of the fence a line opens, or null.
function fenceOpening(line: string): string | null {
  const found = FENCE.exec(line);
  if (!found || (found[1][0] === "`" && found[2].includes("`"))) return null;
  return found[1];
}

// Whether a line closes the fence opened by `fence`: up to three spaces,
// then that run (the same character, at least as many).
function closesFence(line: string, fence: string): boolean {
  let at = 0;
  while (at < 3 && line[at] === " ") at++;
  return line.startsWith(fence, at) && FENCE_CLOSE_TAIL.test(line.slice(at + fence.length));
}

// Whether a line inside an open block closes it; the scan's block state is
// updated.
function readInsideBlock(scan: CutScan, line: string): void {
  if (scan.fence !== null) {
    if (closesFence(line, scan.fence)) scan.fence = null;
  } else if (scan.math !== null) {
    if (line === scan.math) scan.math = null;
  } else if (scan.html !== null) {
    if (scan.html.test(line)) scan.html = null;
  }
}

// Opens the block a line outside any starts, when it runs past the line.
function readOutsideBlock(scan: CutScan, line: string): void {
  const fence = fenceOpening(line);
  if (fence !== null) {
    scan.fence = fence;
    return;
  }
  const math = MATH.exec(line);
  if (math) {
    scan.math = math[1];
    return;
  }
  for (const [start, end] of HTML_BLOCKS) {
    const found = start.exec(line);
    if (found) {
      if (!end.test(line.slice(found[0].length))) scan.html = end;
      return;
    }
  }
}

const insideBlock = (scan: CutScan): boolean => scan.fence !== null || scan.math !== null || scan.html !== null;

// The lines the renderer reads in one line of the text: it takes "\r\n" and
// a lone "\r" for line ends as well.
function rendererLines(line: string): string[] {
  const body = line.endsWith("\r") ? line.slice(0, -1) : line;
  return body.includes("\r") ? body.split("\r") : [body];
}

const rendererText = (text: string): string => text.replace(/\r\n|\r/g, "\n");

// Whether the renderer starts a block at `at` when it reads the text from
// `start` (where it started one) through the line at `at`: the blocks it
// reads up to `at` are those it reads with the line after them. If not, the
// block it reads across `at` is the scan's open block from there, when it is
// one the scan follows.
function rendererStartsBlock(
  scan: CutScan,
  text: ScanText,
  start: number,
  at: number,
  lineEnd: number,
  readBlocks: ReadBlocks,
): boolean {
  const before = readBlocks(rendererText(text.slice(start, at)));
  const through = readBlocks(rendererText(text.slice(start, lineEnd + 1)));
  let i = 0;
  while (i < before.length && before[i].type === through[i]?.type && before[i].raw === through[i].raw) i++;
  if (i === before.length) return true;
  const across = through[i];
  if (!across) return false;
  const firstLine = across.raw.split("\n", 1)[0];
  if (across.type === "code") scan.fence = fenceOpening(firstLine);
  else if (across.type === "blockKatex") scan.math = MATH.exec(firstLine.trim())?.[1] ?? null;
  else if (across.type === "html") scan.html = HTML_BLOCKS.find(([open]) => open.test(firstLine))?.[1] ?? null;
  return false;
}

// Whether a cut may fall at `at`: always without the renderer's reader, else
// where the renderer starts a block. The renderer is asked only when the
// scan saw a block open or close since the last cut or piece: only a block
// that a line opens runs on past a blank line and an unindented line, and
// a line that could open one opens a block for the scan. A refused cut is tried again only a
// piece further on, so that a text the scan misreads is not read again at
// every line.
function cutAgreed(
  scan: CutScan,
  text: ScanText,
  start: number,
  at: number,
  lineEnd: number,
  shortestPiece: number,
  readBlocks: ReadBlocks | undefined,
): boolean {
  if (!readBlocks || !scan.touched) return true;
  if (scan.refused >= 0 && at - scan.refused < shortestPiece) return false;
  if (rendererStartsBlock(scan, text, start, at, lineEnd, readBlocks)) return true;
  scan.refused = at;
  return false;
}

// The scan of `text` (its first `end` characters), reusing `previous` when
// `text` extends what it read. Only whole lines (up to the last line feed)
// are read.
export function scanCuts(
  previous: CutScan,
  text: ScanText,
  shortest = SHORTEST_PART_CHARS,
  end = text.length,
  shortestPiece = SHORTEST_PIECE_CHARS,
  readBlocks?: ReadBlocks,
): CutScan {
  const extends_ = end >= previous.scanned && textExtends(text, previous.text, previous.scanned);
  if (extends_ && !hasLineFeed(text, previous.scanned, end)) return { ...previous, text };
  const scan: CutScan = extends_ ? { ...previous } : emptyScan();
  let copied = false;
  let at = scan.scanned;
  for (;;) {
    const lineEnd = text.indexOf("\n", at);
    if (lineEnd < 0 || lineEnd >= end) break;
    const lines = rendererLines(text.slice(at, lineEnd));
    const first = lines[0];
    if (!insideBlock(scan) && scan.blank && first.trim() !== "" && !/^\s/.test(first) && !LIST_ITEM.test(first)) {
      if (!copied) {
        scan.cuts = [...scan.cuts];
        scan.partPieces = [...scan.partPieces];
        scan.partDefs = [...scan.partDefs];
        scan.pieces = [...scan.pieces];
        copied = true;
      }
      const last = scan.cuts.length ? scan.cuts[scan.cuts.length - 1] : 0;
      const lastPiece = scan.pieces.length ? scan.pieces[scan.pieces.length - 1] : last;
      const part = at - last >= shortestPart(scan, shortest);
      if (
        (part || at - lastPiece >= shortestPiece) &&
        cutAgreed(scan, text, lastPiece, at, lineEnd, shortestPiece, readBlocks)
      ) {
        if (part) {
          scan.partPieces.push(tailPieces(text, scan, at).map(detached));
          scan.partDefs.push(scan.defs);
          scan.cuts.push(at);
          scan.pieces = [];
          scan.defs = false;
        } else scan.pieces.push(at);
        scan.touched = false;
      }
    }
    for (const line of lines) {
      const inside = insideBlock(scan);
      if (inside) readInsideBlock(scan, line);
      else readOutsideBlock(scan, line);
      if (insideBlock(scan) !== inside) scan.touched = true;
      if (line.includes("]:")) scan.defs = true;
      scan.blank = line.trim() === "";
    }
    at = lineEnd + 1;
  }
  return { ...scan, text, scanned: at };
}

// The shortest the part being scanned may be: the first part is shorter.
function shortestPart(scan: CutScan, shortest: number): number {
  return scan.cuts.length ? shortest : Math.min(shortest, SHORTEST_FIRST_PART_CHARS);
}

// Whether text[from, to) holds a line feed.
function hasLineFeed(text: ScanText, from: number, to: number): boolean {
  const at = text.indexOf("\n", from);
  return at >= 0 && at < to;
}

// The texts of the part still growing, one per piece of it, the last up to
// `end`.
export function tailPieces(text: ScanText, scan: CutScan, end = text.length): string[] {
  const starts = [scan.cuts.length ? scan.cuts[scan.cuts.length - 1] : 0, ...scan.pieces];
  return starts.map((start, i) => text.slice(start, i + 1 < starts.length ? starts[i + 1] : end));
}

// The parts of `text` at the cuts of its scan.
export function textParts(text: string, cuts: number[]): string[] {
  const parts: string[] = [];
  let start = 0;
  for (const cut of cuts) {
    if (cut > text.length) break;
    parts.push(text.slice(start, cut));
    start = cut;
  }
  parts.push(text.slice(start));
  return parts;
}
