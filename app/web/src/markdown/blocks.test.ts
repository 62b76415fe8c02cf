import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { parseDocument, serializeBlocks } from "./blocks";
import type { DocBlock } from "./docModel";

const P = (text: string): DocBlock => ({ type: "paragraph", text });

describe("parseDocument reads each block kind", () => {
  it.each<[string, DocBlock[]]>([
    ["", [P("")]],
    ["Hello\nworld", [P("Hello\nworld")]],
    ["# Title", [{ type: "heading", level: 1, text: "Title" }]],
    ["###### Six ##", [{ type: "heading", level: 6, text: "Six ##" }]],
    ["##", [{ type: "heading", level: 2, text: "" }]],
    ["####### seven", [P("####### seven")]],
    ["#tag", [P("#tag")]],
    ["- a", [{ type: "bullet", text: "a", depth: 0 }]],
    ["+ a", [{ type: "bullet", text: "a", depth: 0 }]],
    ["-", [{ type: "bullet", text: "", depth: 0 }]],
    ["- [ ] open", [{ type: "task", checked: false, text: "open", depth: 0 }]],
    ["* [X] done", [{ type: "task", checked: true, text: "done", depth: 0 }]],
    ["- [x]", [{ type: "task", checked: true, text: "", depth: 0 }]],
    ["12. twelve", [{ type: "ordered", number: 12, text: "twelve", depth: 0 }]],
    ["1234567890. long", [P("1234567890. long")]],
    ["> a\n>\n> b", [{ type: "quote", text: "a\n\nb" }]],
    ["> [!WARNING] Careful\n> more", [{ type: "callout", variant: "warning", text: "Careful\nmore" }]],
    ["> [!note]\n> body", [{ type: "callout", variant: "note", text: "body" }]],
    ["```ts\nlet a = 1;\n\nlet b;\n```", [{ type: "code", lang: "ts", text: "let a = 1;\n\nlet b;" }]],
    ["````\n```\n````", [{ type: "code", lang: "", text: "```" }]],
    ["$$\n\\frac{1}{2}\n$$", [{ type: "math", text: "\\frac{1}{2}" }]],
    ["$$ x $$", [{ type: "math", text: "x" }]],
    ["---", [{ type: "divider" }]],
    ["***  ", [{ type: "divider" }]],
    ["___", [{ type: "divider" }]],
    ["| a | b |\n| --- | :---: |\n| 1 | 2 |", [{ type: "table", text: "| a | b |\n| --- | :---: |\n| 1 | 2 |" }]],
    ["| a | b |\n| --- | :-: |", [P("| a | b |\n| --- | :-: |")]],
    [
      "<details open><summary>More</summary>\n\nInside\n\n</details>",
      [{ type: "toggle", summary: "More", open: true, children: [P("Inside")] }],
    ],
    [
      '<details data-level="2"><summary>H</summary>\n\n</details>',
      [{ type: "toggle", summary: "H", open: false, level: 2, children: [] }],
    ],
    ["<DETAILS>\nno summary\n</Details>", [{ type: "toggle", summary: "", open: false, children: [P("no summary")] }]],
  ])("%j", (text, blocks) => expect(parseDocument(text)).toEqual(blocks));
});

describe("parseDocument: list depths and continuation lines", () => {
  it.each<[string, DocBlock[]]>([
    [
      "- a\n  - b\n    - c",
      [
        { type: "bullet", text: "a", depth: 0 },
        { type: "bullet", text: "b", depth: 1 },
        { type: "bullet", text: "c", depth: 2 },
      ],
    ],
    // a tab counts two columns
    [
      "- a\n\t- b",
      [
        { type: "bullet", text: "a", depth: 0 },
        { type: "bullet", text: "b", depth: 1 },
      ],
    ],
    ["para\n  - x", [P("para\n  - x")]],
    ["para\n\n  - x", [P("para"), P("  - x")]],
    ["- first\n  second\n   third", [{ type: "bullet", text: "first\nsecond\n third", depth: 0 }]],
    ["- [ ] task\n      more", [{ type: "task", checked: false, text: "task\nmore", depth: 0 }]],
    ["10. ten\n    more", [{ type: "ordered", number: 10, text: "ten\nmore", depth: 0 }]],
    // too shallow for the item's content column: a paragraph line ends the list
    ["- a\n b", [{ type: "bullet", text: "a", depth: 0 }, P(" b")]],
    // a line that starts a block is not a continuation
    [
      "- a\n  # h",
      [
        { type: "bullet", text: "a", depth: 0 },
        { type: "paragraph", text: "  # h" },
      ],
    ],
    [
      "1. one\n2. two",
      [
        { type: "ordered", number: 1, text: "one", depth: 0 },
        { type: "ordered", number: 2, text: "two", depth: 0 },
      ],
    ],
  ])("%j", (text, blocks) => expect(parseDocument(text)).toEqual(blocks));
});

describe("parseDocument: paragraphs and what ends them", () => {
  it.each<[string, DocBlock[]]>([
    ["a\n# h", [P("a"), { type: "heading", level: 1, text: "h" }]],
    ["a\n#", [P("a\n#")]],
    ["a\n-", [P("a\n-")]],
    ["a\n- b", [P("a"), { type: "bullet", text: "b", depth: 0 }]],
    ["a\n> q", [P("a"), { type: "quote", text: "q" }]],
    ["a\n---", [P("a"), { type: "divider" }]],
    ["a\n```\nc\n```", [P("a"), { type: "code", lang: "", text: "c" }]],
    ["a\n| x | y |\n| --- | --- |", [P("a\n| x | y |\n| --- | --- |")]],
    ["a | b\nc | d", [P("a | b\nc | d")]],
    ["A\n\n\n\nB", [P("A"), P(""), P(""), P("B")]],
    ["\n\nA\n\n", [P("A")]],
  ])("%j", (text, blocks) => expect(parseDocument(text)).toEqual(blocks));
});

describe("parseDocument: malformed input parses and never throws", () => {
  it.each<[string, string, DocBlock[]]>([
    ["unclosed fence", "```js\nlet a;\n\nmore", [{ type: "code", lang: "js", text: "let a;\n\nmore" }]],
    ["lone $$", "$$\nx + y", [P("$$\nx + y")]],
    ["lone $$ is kept as text", "\\$$\nx", [P("\\$$\nx")]],
    ["$$ with no content", "$$ $$", [P("$$ $$")]],
    ["unclosed details", "<details><summary>S</summary>\n\ntext", [P("<details><summary>S</summary>"), P("text")]],
    [
      "extra closing details",
      "</details>\n<details><summary>A</summary>\n</details>\n</details>",
      [P("</details>"), { type: "toggle", summary: "A", open: false, children: [] }, P("</details>")],
    ],
    ["stray pipes", "| only | pipes |\nno delimiter", [P("| only | pipes |\nno delimiter")]],
    ["one-column delimiter", "| a |\n| --- |", [P("| a |\n| --- |")]],
    ["CR line ends", "# A\r\rb\r\nc", [{ type: "heading", level: 1, text: "A" }, P("b\nc")]],
    [
      "deep indent after a bullet",
      "- a\n          - deep",
      [
        { type: "bullet", text: "a", depth: 0 },
        { type: "bullet", text: "deep", depth: 5 },
      ],
    ],
    ["tab indent after a paragraph", "a\n\t- b", [P("a\n\t- b")]],
  ])("%s", (_name, text, blocks) => expect(parseDocument(text)).toEqual(blocks));

  it("nested details end at the outer closing tag", () => {
    const text =
      "<details><summary>Outer</summary>\n\n<details><summary>Inner</summary>\n\ndeep\n\n</details>\n\nafter\n\n</details>\nnext";
    expect(parseDocument(text)).toEqual([
      {
        type: "toggle",
        summary: "Outer",
        open: false,
        children: [{ type: "toggle", summary: "Inner", open: false, children: [P("deep")] }, P("after")],
      },
      P("next"),
    ]);
  });

  it("survives very deep nesting", () => {
    const deep = "<details>\n".repeat(3000) + "x\n" + "</details>\n".repeat(3000);
    expect(() => serializeBlocks(parseDocument(deep))).not.toThrow();
  }, 30_000);
});

describe("serializeBlocks", () => {
  it.each<[string, DocBlock[], string]>([
    ["empty document", [P("")], ""],
    [
      "bullets on consecutive lines",
      [
        { type: "bullet", text: "a" },
        { type: "bullet", text: "b" },
      ],
      "- a\n- b",
    ],
    ["a bullet then a paragraph", [{ type: "bullet", text: "a" }, P("b")], "- a\n\nb"],
    ["depth 3 after a paragraph", [P("p"), { type: "bullet", text: "x", depth: 3 }], "p\n\n- x"],
    [
      "depth 3 after depth 1",
      [
        { type: "bullet", text: "a" },
        { type: "bullet", text: "b", depth: 1 },
        { type: "task", checked: false, text: "c", depth: 3 },
      ],
      "- a\n  - b\n    - [ ] c",
    ],
    ["numbered 0 is written as 1", [{ type: "ordered", number: 0, text: "x" }], "1. x"],
    ["multi-line item", [{ type: "ordered", number: 10, text: "a\nb  \nc" }], "10. a\n    b\n    c"],
    ["heading joins lines and trims", [{ type: "heading", level: 9, text: "a\nb  " }], "###### a b"],
    ["empty heading", [{ type: "heading", level: 2, text: "" }], "##"],
    ["quote lines", [{ type: "quote", text: "a  \n\nb" }], "> a\n>\n> b"],
    ["callout", [{ type: "callout", variant: "tip", text: "x\ny" }], "> [!tip] x\n> y"],
    ["code with a run of three backticks", [{ type: "code", lang: "md", text: "```\nx" }], "````md\n```\nx\n````"],
    ["math", [{ type: "math", text: "a^2" }], "$$\na^2\n$$"],
    ["divider", [{ type: "divider" }], "---"],
    [
      "toggle with escaped summary",
      [{ type: "toggle", summary: "a < b & c", open: true, level: 2, children: [P("x")] }],
      '<details open data-level="2"><summary>a &lt; b &amp; c</summary>\n\nx\n\n</details>',
    ],
    [
      "toggle without children",
      [{ type: "toggle", summary: "s", open: false, children: [] }],
      "<details><summary>s</summary>\n\n</details>",
    ],
    [
      "table with its comment",
      [
        {
          type: "table",
          text: "| a | b |\n| --- | --- |",
          schema: { columns: [{ kind: "text" }, { kind: "select", multi: false, options: [{ label: "x" }] }] },
        },
      ],
      "| a | b |\n| --- | --- |\n<!-- tavolen:table col:1=select(single)[x] -->",
    ],
    [
      "table without comment",
      [{ type: "table", text: "| a | b |\n| --- | --- |", schema: { columns: [] } }],
      "| a | b |\n| --- | --- |",
    ],
    ["leading and trailing empty paragraphs", [P(""), P("a"), P(""), P("")], "a"],
    ["a paragraph's lone $$ line is escaped", [P(" $$\nx"), { type: "math", text: "m" }], "\\$$\nx\n\n$$\nm\n$$"],
    ["inner empty paragraphs", [P("a"), P(""), P(""), P("b")], "a\n\n\n\nb"],
  ])("%s", (_name, blocks, text) => expect(serializeBlocks(blocks)).toBe(text));
});

describe("round trips", () => {
  it.each([
    "A\n\n\n\nB",
    "# Title\n\nText with **bold**.\n\n- a\n  - b\n- [x] c\n1. one\n2. two\n\nend",
    "> [!note] n\n> m\n\n> plain\n>\n> quote",
    "```py\nprint(1)\n```\n\n$$\nx\n$$\n\n---",
    "| a | b |\n| --- | --- |\n| 1 | 2 |\n<!-- tavolen:table widths=100,200 col:1=select(multi)[a,b] -->\n\nafter",
    "<details open><summary>a &lt; b</summary>\n\n- inner\n\n<details><summary>deeper</summary>\n\n</details>\n\n</details>",
  ])("%j reads back to itself", (text) => {
    expect(serializeBlocks(parseDocument(text))).toBe(text);
  });

  it.each<[string, string, string]>([
    ["a language of backticks", "``` ```\nx\n```", "```"],
    ["a language that begins with a backtick", "``` `js`\nx\n```", "`js`"],
    ["a language with a backtick inside", "```a`b\nx\n```", "a`b"],
    ["a longer fence around backticks", "```` ```\n```\n````", "```"],
    ["no language", "```\nx\n```", ""],
  ])("a fence with %s reads back the same after each save", (_name, text, lang) => {
    const blocks = parseDocument(text);
    expect(blocks).toEqual([{ type: "code", lang, text: expect.any(String) }]);
    const once = serializeBlocks(blocks);
    expect(parseDocument(once)).toEqual(blocks);
    expect(serializeBlocks(parseDocument(once))).toBe(once);
  });

  it("any code block reads back the same after a save", () => {
    const line = fc.string({ unit: fc.constantFrom("`", "~", "a", " ", "\t"), maxLength: 8 });
    fc.assert(
      fc.property(line, fc.array(line, { maxLength: 4 }), (rawLang, lines) => {
        const block: DocBlock = { type: "code", lang: rawLang.trim(), text: lines.join("\n") };
        const once = serializeBlocks([block]);
        expect(parseDocument(once)).toEqual([block]);
        expect(serializeBlocks(parseDocument(once))).toBe(once);
      }),
      { numRuns: 2000 },
    );
  });

  it("the summary of a toggle reads back unchanged", () => {
    const blocks: DocBlock[] = [{ type: "toggle", summary: "a < b & c", open: false, children: [] }];
    expect(parseDocument(serializeBlocks(blocks))).toEqual(blocks);
  });

  // Lines made of the dialect's own pieces, so that the generator hits its
  // rules and their malformed forms often.
  const piece = fc.constantFrom(
    "",
    " ",
    "text",
    "# h",
    "##",
    "- a",
    "  - b",
    "\t- c",
    "      - deep",
    "* [x] t",
    "3. n",
    "   more",
    "> q",
    "> [!tip] c",
    ">",
    "```",
    "```js",
    "````",
    "$$",
    "$$ m $$",
    "---",
    "***",
    "<details>",
    "<details open>",
    '<details data-level="3"><summary>s &amp; t</summary>',
    "</details>",
    "| a | b |",
    "| --- | --- |",
    "|---|",
    "<!-- tavolen:table widths=1,2 col:1=select(multi)[a,b] -->",
    "**x** *y* `z` $w$",
    "\r",
  );
  const documents = fc.oneof(
    fc.array(piece, { maxLength: 30 }).map((lines) => lines.join("\n")),
    fc.string({ maxLength: 200 }),
    fc.array(fc.oneof(piece, fc.string({ maxLength: 12 })), { maxLength: 20 }).map((lines) => lines.join("\r\n")),
  );

  it("parsing never throws and writing what was read is stable after one round", () => {
    fc.assert(
      fc.property(documents, (text) => {
        const once = serializeBlocks(parseDocument(text));
        expect(serializeBlocks(parseDocument(once))).toBe(once);
      }),
      { numRuns: 5000 },
    );
  }, 60_000);
});
