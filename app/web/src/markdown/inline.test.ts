import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { parseInline, serializeInline } from "./inline";
import type { InlineNode } from "./docModel";

const T = (text: string): InlineNode => ({ type: "text", text });

describe("parseInline", () => {
  it.each<[string, InlineNode[]]>([
    ["plain", [T("plain")]],
    [
      "**bold *and* more**",
      [{ type: "strong", children: [T("bold "), { type: "em", children: [T("and")] }, T(" more")] }],
    ],
    ["2 * 3 * 4", [T("2 * 3 * 4")]],
    ["a*b", [T("a*b")]],
    ["*a **b***", [{ type: "em", children: [T("a "), { type: "strong", children: [T("b")] }] }]],
    ["**a *b***", [{ type: "strong", children: [T("a "), { type: "em", children: [T("b")] }] }]],
    ["***x***", [{ type: "strong", children: [{ type: "em", children: [T("x")] }] }]],
    ["***a* b**", [{ type: "strong", children: [{ type: "em", children: [T("a")] }, T(" b")] }]],
    ["***a** b*", [{ type: "em", children: [{ type: "strong", children: [T("a")] }, T(" b")] }]],
    ["****x****", [T("****x****")]],
    ["*unclosed", [T("*unclosed")]],
    ["~~gone~~", [{ type: "strike", children: [T("gone")] }]],
    ["~~ no~~", [T("~~ no~~")]],
    ["<u>under</u>", [{ type: "underline", children: [T("under")] }]],
    ["<U>under</U>", [{ type: "underline", children: [T("under")] }]],
    ['<span data-color="red">hot</span>', [{ type: "color", color: "red", children: [T("hot")] }]],
    [
      '<span data-bg="blue">a <span data-color="red">b</span></span>',
      [{ type: "color", bg: "blue", children: [T("a "), { type: "color", color: "red", children: [T("b")] }] }],
    ],
    ['<span data-color="teal">x</span>', [T('<span data-color="teal">x</span>')]],
    ['<span class="x" data-color="red">x</span>', [T('<span class="x" data-color="red">x</span>')]],
    ["`code`", [{ type: "code", text: "code" }]],
    ["`` a`b ``", [{ type: "code", text: "a`b" }]],
    ["`  `", [{ type: "code", text: "  " }]],
    ["``unclosed`", [T("``unclosed`")]],
    ["$x$", [{ type: "math", text: "x" }]],
    ["$a + b$ end", [{ type: "math", text: "a + b" }, T(" end")]],
    ["$5 and $6", [T("$5 and $6")]],
    ["$1$2", [T("$1$2")]],
    ["$$x$$", [T("$$x$$")]],
    ["[[Notes/Plan]]", [{ type: "wikilink", text: "Notes/Plan" }]],
    ["![alt](assets/a.png)", [{ type: "image", alt: "alt", src: "assets/a.png" }]],
    [
      "[a *b*](https://x.org/a_(b))",
      [{ type: "link", href: "https://x.org/a_(b)", children: [T("a "), { type: "em", children: [T("b")] }] }],
    ],
    ["[](x)", [T("[](x)")]],
    ["\\*not em\\*", [T("*not em*")]],
    ["\\a stays", [T("\\a stays")]],
    ["a `b` \\` c", [T("a "), { type: "code", text: "b" }, T(" ` c")]],
  ])("%j", (text, nodes) => expect(parseInline(text)).toEqual(nodes));

  it("emphasis does not close inside code spans, math or escapes", () => {
    expect(parseInline("*a `*` $*$ \\* b*")).toEqual([
      { type: "em", children: [T("a "), { type: "code", text: "*" }, T(" "), { type: "math", text: "*" }, T(" * b")] },
    ]);
  });

  it("deep nesting is kept as text instead of exhausting the stack", () => {
    const deep = "<u>".repeat(5000) + "x" + "</u>".repeat(5000);
    expect(() => serializeInline(parseInline(deep))).not.toThrow();
  }, 30_000);
});

describe("serializeInline", () => {
  it.each<[string, InlineNode[], string]>([
    ["top-level text is raw", [T("a*b")], "a*b"],
    ["text inside bold is escaped", [{ type: "strong", children: [T("a*b")] }], "**a\\*b**"],
    [
      "escapes inside formatting",
      [{ type: "em", children: [T("\\ ` [ ~~ ~ <u> </span> $x$ $5 and $")] }],
      "*\\\\ \\` \\[ \\~~ ~ \\<u> \\</span> \\$x$ $5 and $*",
    ],
    [
      "white space stays outside the delimiters",
      [T("a"), { type: "strong", children: [T(" b ")] }, T("c")],
      "a **b** c",
    ],
    ["white-space-only content has no delimiters", [{ type: "strike", children: [T("  ")] }], "  "],
    ["empty underline writes nothing", [{ type: "underline", children: [] }], ""],
    ["colour outside the list writes its content", [{ type: "color", color: "teal", children: [T("x")] }], "x"],
    ["background colour", [{ type: "color", bg: "yellow", children: [T("x")] }], '<span data-bg="yellow">x</span>'],
    ["link", [{ type: "link", href: "u", children: [T("t")] }], "[t](u)"],
    ["link without href", [{ type: "link", children: [T("t")] }], "t"],
    ["link with empty content", [{ type: "link", href: "u", children: [] }], ""],
    ["code with backticks", [{ type: "code", text: "a``b" }], "```a``b```"],
    ["code starting with a backtick", [{ type: "code", text: "`x" }], "`` `x ``"],
    ["code with blanks around", [{ type: "code", text: " x " }], "`  x  `"],
    [
      "math, wikilink, image, br",
      [
        { type: "math", text: "m" },
        { type: "wikilink", text: "w" },
        { type: "image", alt: "a", src: "s" },
        { type: "br" },
      ],
      "$m$[[w]]![a](s)\n",
    ],
    // an escaped literal in the file must not turn into formatting when written back
    ["top-level text that would parse is escaped", [T("*x*")], "\\*x\\*"],
  ])("%s", (_name, nodes, text) => expect(serializeInline(nodes)).toBe(text));

  it.each([
    "a **b** c",
    "**bold *and* more**",
    "~~s~~ <u>u</u> `c` $m$ [[w]] ![a](s) [l](h)",
    '<span data-color="red">r **b**</span>',
    "\\*literal\\*",
  ])("%j reads back to itself", (text) => expect(serializeInline(parseInline(text))).toBe(text));

  const inlineText = fc
    .array(
      fc.oneof(
        fc.constantFrom(
          "*",
          "**",
          "***",
          "~~",
          "`",
          "``",
          "$",
          "$$",
          "\\",
          "[",
          "]",
          "(",
          ")",
          "![",
          "[[",
          "]]",
          "<u>",
          "</u>",
        ),
        fc.constantFrom('<span data-color="red">', '<span data-bg="gray">', "</span>", " ", "a", "b c", "1", "\n"),
        fc.string({ maxLength: 4 }),
      ),
      { maxLength: 24 },
    )
    .map((parts) => parts.join(""));

  it("parsing never throws and writing what was read is stable after one round", () => {
    fc.assert(
      fc.property(inlineText, (text) => {
        const once = serializeInline(parseInline(text));
        expect(serializeInline(parseInline(once))).toBe(once);
      }),
      { numRuns: 5000 },
    );
  }, 60_000);
});
