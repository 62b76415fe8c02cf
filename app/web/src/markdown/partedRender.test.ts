import markedKatex from "marked-katex-extension";
import { describe, expect, it } from "vitest";
import { emptyScan, scanCuts, tailPieces, type CutScan } from "./blockCuts";
import { definitionsOf, definitionsOfCut, parseWithDefinitions } from "./linkDefs";
import { blockReader, createMarkdownParser } from "./markdownParser";
import { TextChunks } from "./textChunks";

// A text rendered in parts and pieces, as a streaming message renders it,
// must read the same as the text rendered whole: every cut falls where the
// text before it and the text after it render alone as they do together,
// each given the reference definitions of the whole.

const plain = createMarkdownParser();
const withMath = createMarkdownParser();
withMath.use(markedKatex({ throwOnError: false, nonStandard: true }));

const para = (n: number) => `Paragraph ${n} with **bold** text and a [link](https://example.com/${n}).\n\n`;

const CASES: [string, string][] = [
  ["a fence with blank lines streamed in", "Intro.\n\n```js\nconst a = 1;\n\n\nconst b = 2;\n```\n\n" + para(1)],
  ["a fence closed by a longer fence", "````\n```\n\ninner\n```\n\nstill code\n`````\n\n" + para(2)],
  ["a tilde fence holding backticks", "~~~\n```\n\nb\n~~~\n\n" + para(3)],
  ["a fence never closed", para(4) + "```py\nx = 1\n\ny = 2\n\nNot a paragraph\n"],
  ["a loose list across blank lines", "- one\n\n- two\n\n- three\n\n" + para(5) + "* star\n\n+ plus\n\n" + para(6)],
  ["an ordered list across blank lines", "1. one\n\n2. two\n\n10) ten\n\n" + para(7)],
  ["list items continued by indented lines", "- item\n\n  more of it\n\n      code in it\n\n" + para(8)],
  ["a tight list then a paragraph", "- a\n- b\n\n" + para(9) + "- c\n" + para(10)],
  ["tables", "| a | b |\n|---|---|\n| 1 | 2 |\n\n" + para(11) + "c | d\n--|--\n3 | 4\n\n" + para(12)],
  ["quotes, headings and rules", "> quoted\n> more\n\n> another\n\n## Head\n\n---\n\nSetext\n===\n\n" + para(13)],
  ["an indented code block", "    code\n\n    more code\n\n" + para(14)],
  [
    "raw HTML blocks with blank lines",
    "<pre>\na\n\nb\n</pre>\n\n<!-- note\n\nstill -->\n\n<div>\n\nx\n</div>\n\n" + para(15),
  ],
  ["text outside the Basic Multilingual Plane", "Smile 😀 here.\n\n😀😁😂 at the start.\n\n" + para(16) + "𝔘𝔫𝔦𝔠𝔬𝔡𝔢\n"],
  ["lines ending in carriage returns", "One\r\n\r\nTwo\r\n\r\n```\r\nx\r\n\r\ny\r\n```\r\n\r\n" + para(17)],
  [
    "lone carriage returns ending lines",
    "Intro\r\r```\rcode\r\rmore\n\nstill code\r```\r\rAfter\n\n" + para(20) + "$$\rx\n\ny\r$$\n\n" + para(21),
  ],
  // Reference definitions hold for the whole text, before or after the use.
  [
    "references defined before their use",
    '[r]: https://example.com/r "Title"\n\n' + para(22) + "See [x][r], [r][] and [R].\n\n" + para(23) + "![pic][r]\n",
  ],
  [
    "a reference defined after its use",
    "See [x][late] and [late].\n\n" + para(24) + "[late]: https://example.com/late\n",
  ],
  [
    "a label defined twice: the first definition holds",
    "[d]: /first\n\n" + para(25) + "[x][d]\n\n" + para(26) + "[d]: /second\n\n[y][d]\n",
  ],
  [
    "definitions in a quote, a list item and over several lines",
    "> [q]: /quoted\n\n" +
      para(27) +
      "- [l]: /listed\n\n" +
      para(28) +
      "[m]:\n  /multi\n  'T'\n\n[two\nlines]: /two\n\n" +
      para(29) +
      "[a][q] [b][l] [c][m] [two lines]\n",
  ],
  [
    "labels that name object members",
    "[__proto__]: /proto\n\n" + para(30) + "[__proto__] [constructor] [toString][]\n\n[constructor]: /c\n",
  ],
  ["a definition that is paragraph text", "Text\n[p]: /not-a-definition\n\n" + para(31) + "[p]\n"],
  // Fences as the renderer reads them.
  [
    "a backtick line with a backtick in its info string is text",
    "``` js `x`\n\ntext\n\n```\ncode\n\nmore\n```\n\n" + para(32) + "````a`\n\n" + para(33),
  ],
  ["a tilde fence with backticks in its info string", "~~~ `x`\na\n\nb\n~~~\n\n" + para(34)],
  [
    "lines that do not close a fence",
    "```\na\n``` not closing\n\nstill code\n```\t\n\nstill code\n    ```\n\nstill code\n``\n\nstill code\n```\n\n" +
      para(35),
  ],
  ["closing fences the renderer takes", "```\na\n\n   ```~~\n\nafter\n\n~~~\nb\n\n~~~~`` \n\nafter\n\n" + para(36)],
  ["an indented fence line is code, not a fence", "    ```\n\nText\n\n```\nx\n\ny\n```\n\n" + para(37)],
  // A fence inside a list item or an HTML block ends with it: the fence line
  // after it opens a code block.
  [
    "a fence in a list item",
    "- a\n\n  ```\n  x\n\nText\n\n```\ncode\n\nmore\n```\n\n" +
      para(38) +
      "1. b\n\n   ~~~\n\nText\n\n~~~\n\nz\n~~~\n\n" +
      para(39),
  ],
  ["a fence line in an HTML block", "<div>\n```\n</div>\n\nText\n\n```\ncode\n\nmore\n```\n\n" + para(40)],
];

const MATH_CASES: [string, string][] = [
  ["display math with a blank line", "$$\na^2\n\nb^2\n$$\n\n" + para(18) + "$\nx\n\ny\n$\n\nInline $x$ and $$y$$.\n\n"],
  ["display math never closed", para(19) + "$$\nx\n\nAfter\n"],
];

// Delta boundaries every `size` UTF-16 units: sizes 1 and 3 split fence
// markers and surrogate pairs.
function boundaries(text: string, size: number): number[] {
  const out: number[] = [];
  for (let end = size; end < text.length; end += size) out.push(end);
  out.push(text.length);
  return out;
}

// The text of each part that ends at a cut.
const partsOf = (scan: CutScan): string[] => scan.partPieces.map((pieces) => pieces.join(""));

const whole = (parser: typeof plain, text: string): string => parser.parse(text) as string;

// Each piece of the finished parts and each of `tail`, rendered alone as a
// message renders them: with the definitions of the parts its scan marked
// and of the tail's pieces.
function renderCut(parser: typeof plain, scan: CutScan, tail: string[]): string {
  const read = (text: string) => definitionsOf(parser, text);
  const defs = definitionsOfCut(scan, tail, (pieces) => read(pieces.join("")), read);
  return [...scan.partPieces.flat(), ...tail].map((t) => parseWithDefinitions(parser, t, defs)).join("");
}

function expectPartsEqualWhole(parser: typeof plain, text: string, size: number, shortest: number): void {
  let scan: CutScan = emptyScan();
  for (const end of boundaries(text, size)) {
    const received = text.slice(0, end);
    // The reveal shows a little less than arrived; the message text is the
    // whole of what arrived.
    for (const shown of [Math.max(0, end - 2), end]) {
      scan = scanCuts(scan, received, shortest, shown, 1, blockReader(parser));
      const streamed = renderCut(parser, scan, tailPieces(received, scan, shown));
      expect(streamed, `streaming, ${shown} of ${received.length} shown`).toBe(whole(parser, text.slice(0, shown)));
    }
  }
  const cuts = scan.cuts;
  const settled = renderCut(parser, scan, [text.slice(cuts.length ? cuts[cuts.length - 1] : 0)]);
  expect(settled).toBe(whole(parser, text));
}

describe("a Markdown text rendered in parts reads as the text rendered whole", () => {
  for (const size of [1, 3, 64])
    for (const shortest of [1, 40]) {
      it.each(CASES)(`%s (deltas of ${size}, parts of ${shortest} or more)`, (_name, text) =>
        expectPartsEqualWhole(plain, text, size, shortest),
      );
      it.each(MATH_CASES)(`%s (deltas of ${size}, parts of ${shortest} or more)`, (_name, text) =>
        expectPartsEqualWhole(withMath, text, size, shortest),
      );
    }

  it("a long answer is cut into parts and pieces", () => {
    const text = Array.from({ length: 60 }, (_, i) => para(i)).join("");
    const scan = scanCuts(emptyScan(), text, 1000, text.length, 200);
    expect(scan.cuts.length).toBeGreaterThan(2);
    expect(scan.pieces.length).toBeGreaterThan(0);
    expect([...partsOf(scan), ...tailPieces(text, scan)].join("")).toBe(text);
  });
});

// A text streaming in is scanned in the chunks it arrived in: its parts and
// pieces must be those of the same text as one string, at every delta.
describe("a text kept in chunks is cut as the same text in one string", () => {
  function expectChunksCutAsString(text: string, size: number, shortest: number): void {
    let chunks = TextChunks.of();
    let fromChunks: CutScan = emptyScan();
    let fromString: CutScan = emptyScan();
    let at = 0;
    for (const end of boundaries(text, size)) {
      chunks = chunks.append(text.slice(at, end));
      at = end;
      const received = text.slice(0, end);
      for (const shown of [Math.max(0, end - 2), end]) {
        fromChunks = scanCuts(fromChunks, chunks, shortest, shown, 1, blockReader(plain));
        fromString = scanCuts(fromString, received, shortest, shown, 1, blockReader(plain));
        const { cuts, partPieces, partDefs, pieces, scanned } = fromString;
        expect(fromChunks, `${shown} of ${end}`).toMatchObject({ cuts, partPieces, partDefs, pieces, scanned });
        expect(tailPieces(chunks, fromChunks, shown)).toEqual(tailPieces(received, fromString, shown));
      }
    }
    expect(chunks.toString()).toBe(text);
  }

  for (const size of [1, 3, 64])
    it.each([...CASES, ...MATH_CASES])(`%s (deltas of ${size})`, (_name, text) => {
      expectChunksCutAsString(text, size, 1);
      expectChunksCutAsString(text, size, 40);
    });

  it("a text that starts over is scanned from its start", () => {
    const first = TextChunks.of().append(para(1)).append(para(2));
    const scan = scanCuts(emptyScan(), first, 1);
    const other = "```\n\nx\n";
    const again = scanCuts(scan, TextChunks.of().append(other.slice(0, 3)).append(other.slice(3)), 1);
    expect(again.cuts).toEqual(scanCuts(emptyScan(), other, 1).cuts);
    expect(again.cuts).toEqual([]);
  });
});
