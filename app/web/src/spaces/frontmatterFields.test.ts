import { describe, expect, it } from "vitest";
import { setFrontmatterFields } from "./frontmatterFields";

describe("setFrontmatterFields", () => {
  it.each([
    [
      "no frontmatter",
      "# Space\n",
      { icon: "🚀", theme: "night" },
      '---\nicon: "🚀"\ntheme: "night"\n---\n\n# Space\n',
    ],
    [
      "an existing key is replaced in place",
      '---\nname: Home\nicon: "🏡"\ngoal: x\n---\n\nBody',
      { icon: "🚀" },
      '---\nname: Home\nicon: "🚀"\ngoal: x\n---\n\nBody',
    ],
    [
      "a new key is appended",
      "---\nname: Home\n---\nBody",
      { theme: "sand" },
      '---\nname: Home\ntheme: "sand"\n---\n\nBody',
    ],
    ["blank and absent values are dropped", "Text", { icon: "  ", theme: undefined }, "Text"],
    [
      "byte-order mark and CRLF",
      "\uFEFF---\r\nname: A\r\n---\r\nBody",
      { icon: "x" },
      '---\nname: A\nicon: "x"\n---\n\nBody',
    ],
    ["an empty document", "", { icon: "x" }, '---\nicon: "x"\n---\n'],
  ])("%s", (_name, text, fields, expected) => expect(setFrontmatterFields(text, fields)).toBe(expected));

  it.each([
    ['say "hi"', 'icon: "say \\"hi\\""'],
    ["back\\slash", 'icon: "back\\\\slash"'],
    // a line break would otherwise start a key of its own
    ['x"\nadmin: true', 'icon: "x\\"\\nadmin: true"'],
  ])("escapes %j", (value, line) => {
    const out = setFrontmatterFields("Body", { icon: value });
    expect(out.split("\n")[1]).toBe(line);
    expect(out.split("\n").filter((l) => l.startsWith("admin"))).toEqual([]);
  });
});
