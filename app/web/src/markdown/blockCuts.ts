// A long Markdown text is rendered in parts, so that text streaming in
// costs in proportion to what arrived rather than to the whole answer. A
// part ends just after a blank line outside a fenced code block, before a
// line that starts with neither white space (which could continue a list
// item or an indented code block) nor nothing.

// Texts shorter than this render whole.
export const PARTED_FROM_CHARS = 32 * 1024;
// The shortest part, so that a long answer does not become thousands of parts.
export const SHORTEST_PART_CHARS = 16 * 1024;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// Where a scan of a growing text stopped, so that the next scan reads only
// what was added.
export interface CutScan {
  text: string; // the text scanned, up to `scanned`
  scanned: number; // the offset of the first line not yet read
  cuts: number[]; // offsets where a new part starts
  fence: string | null; // the opening fence of an unclosed code block
  blank: boolean; // whether the last line read was blank
}

export function emptyScan(): CutScan {
  return { text: "", scanned: 0, cuts: [], fence: null, blank: false };
}

// The scan of `text`, reusing `previous` when `text` extends what it read.
// Only whole lines (up to the last line feed) are read.
export function scanCuts(previous: CutScan, text: string, shortest = SHORTEST_PART_CHARS): CutScan {
  const extends_ = text.length >= previous.scanned && text.startsWith(previous.text.slice(0, previous.scanned));
  const scan: CutScan = extends_ ? { ...previous, cuts: previous.cuts } : emptyScan();
  if (extends_ && text === previous.text) return previous;
  let cuts = scan.cuts;
  let at = scan.scanned;
  for (;;) {
    const end = text.indexOf("\n", at);
    if (end < 0) break;
    const line = text.slice(at, end);
    const blank = line.trim() === "";
    if (scan.fence !== null) {
      const closing = FENCE.exec(line);
      if (
        closing &&
        closing[1][0] === scan.fence[0] &&
        closing[1].length >= scan.fence.length &&
        line.slice(closing[0].length).trim() === ""
      )
        scan.fence = null;
    } else {
      const last = cuts.length ? cuts[cuts.length - 1] : 0;
      if (scan.blank && !blank && !/^\s/.test(line) && at - last >= shortest) {
        if (cuts === previous.cuts) cuts = [...cuts];
        cuts.push(at);
      }
      const opening = FENCE.exec(line);
      if (opening) scan.fence = opening[1];
    }
    scan.blank = blank;
    at = end + 1;
  }
  return { ...scan, text, scanned: at, cuts };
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
