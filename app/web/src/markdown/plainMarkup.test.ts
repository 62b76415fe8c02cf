import { describe, expect, it } from "vitest";
import { createMarkdownParser } from "./markdownParser";
import { isPlainMarkup } from "./plainMarkup";

// Plain markup skips the sanitiser, so everything it lets through must be
// kept by the sanitiser unchanged; whatever the sanitiser would touch goes
// to it. (The browser tests compare the two renderings of the same texts.)

const parser = createMarkdownParser();
const html = (markdown: string) => parser.parse(markdown) as string;

describe("isPlainMarkup of rendered Markdown", () => {
  it.each<[string, string, boolean]>([
    [
      "headings, emphasis, code and links",
      "## Part 1\n\nA **bold** *word*, `code` and [a link](https://example.com/1).\n",
      true,
    ],
    ["lists, ordered from 3", "- one\n- two\n\n3. three\n4. four\n", true],
    ["a fenced block with a language", "```js\nconst a = 1 < 2 && 3 > 2;\n```\n", true],
    ["a fenced block with an odd language", '```c"++\nx\n```\n', true],
    ["a table with alignments", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n", true],
    ["quotes, rules, strike-through and breaks", "> quoted  \n> on\n\n---\n\n~~gone~~\n", true],
    ["raw HTML, shown as text", '<script>alert(1)</script>\n\n<img src=x onerror="alert(1)">\n', true],
    ["a link with a title and a query", '[x](https://e.com/?a=1&b=2 "The title")\n', true],
    ["relative and fragment links", "[a](docs/readme.md) [b](#part) [c](mailto:me@example.com)\n", true],
    ["a link whose scheme is dropped (empty target)", "[x](javascript:alert(1))\n", true],
    ["an autolink", "See www.example.com and https://example.org/path.\n", true],
    ["an image", "![alt](https://example.com/a.png)\n", false],
    ["a task list", "- [x] done\n- [ ] open\n", false],
    ["a chat link", "[thread](tavolen-thread:T1)\n", false],
    ["a file link", "[file](file:///tmp/a.txt)\n", false],
    ["an irc link, which the sanitiser drops", "[chat](irc://irc.example.net/room)\n", false],
    ["a title with spaces around it", '[x](https://e.com " padded ")\n', false],
    ["a target holding />", "[x](https://e.com/a/>)\n", false],
    ["a title holding -->", '[x](https://e.com "a -->")\n', false],
    ["a title holding </style", '[x](https://e.com "</style")\n', false],
  ])("%s", (_name, markdown, plain) => {
    expect(isPlainMarkup(html(markdown))).toBe(plain);
  });
});

describe("isPlainMarkup of markup the parser does not write", () => {
  it.each<[string, string, boolean]>([
    ["text only", "just text &amp; more", true],
    ["an empty string", "", true],
    ["an element outside the list", "<div>x</div>", false],
    ["an unknown attribute", '<p class="x">a</p>', false],
    ["an event handler", '<a href="https://e.com" onclick="x()">a</a>', false],
    ["upper-case tags", "<P>a</P>", false],
    ["a comment", "<!-- note --><p>a</p>", false],
    ["a self-closing tag", "<br/>", false],
    ["single-quoted values", "<a href='https://e.com'>a</a>", false],
    ["a character reference the parser does not write", '<a href="https://e.com/&copy;">a</a>', false],
    ["an encoded quote in a title", '<a href="https://e.com" title="&quot;hi&quot; &amp; &#39;bye&#39;">a</a>', true],
    ["a start that is not a number", '<ol start="x">', false],
    ["an alignment the parser does not write", '<td align="justify">', false],
    ["a class other than a language", '<code class="evil">', false],
    ["a control character in a target", '<a href="https://e.com/\ta">a</a>', false],
    ["a script target", '<a href="javascript:x()">a</a>', false],
    ["a data target", '<a href="data:text/html,x">a</a>', false],
    ["a lone less-than sign", "a < b", false],
  ])("%s", (_name, markup, plain) => {
    expect(isPlainMarkup(markup)).toBe(plain);
  });
});
