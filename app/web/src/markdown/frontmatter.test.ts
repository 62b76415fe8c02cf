import { describe, expect, it } from "vitest";
import { join_frontmatter, read_frontmatter_fields, split_frontmatter_raw } from "./frontmatter";

describe("split_frontmatter_raw", () => {
  it.each([
    ["---\ntitle: A\n---\n\nBody", "---\ntitle: A\n---", "Body"],
    ["\uFEFF---\r\ntitle: A\r\n---\r\nBody\r\n", "---\ntitle: A\n---", "Body\n"],
    ["---\n  indented-key : x\n---\n", "---\n  indented-key : x\n---", ""],
    // a thematic break with prose between is not metadata
    ["---\njust prose\n---\nBody", null, "---\njust prose\n---\nBody"],
    ["---\ntitle: A\nno end", null, "---\ntitle: A\nno end"],
    ["No block\n---\ntitle: A\n---", null, "No block\n---\ntitle: A\n---"],
    ["", null, ""],
  ])("%j", (text, raw, body) => expect(split_frontmatter_raw(text)).toEqual({ raw, body }));
});

describe("read_frontmatter_fields", () => {
  it("reads top-level keys, unquotes once and skips indented lines", () => {
    expect(read_frontmatter_fields("---\nicon: \"🚀\"\ntheme: 'night'\nempty:\n  nested: x\n---\nText")).toEqual({
      fields: { icon: "🚀", theme: "night", empty: "" },
      body: "Text",
    });
  });
  it("keeps keys that name an object's own machinery as plain fields", () => {
    const { fields } = read_frontmatter_fields("---\n__proto__: x\nconstructor: y\ntoString: z\n---\n");
    expect(Object.entries(fields ?? {})).toEqual([
      ["__proto__", "x"],
      ["constructor", "y"],
      ["toString", "z"],
    ]);
    expect(Object.getPrototypeOf(fields)).toBeNull();
  });
  it("gives no fields without a block", () => {
    expect(read_frontmatter_fields("Text")).toEqual({ fields: null, body: "Text" });
  });
});

describe("join_frontmatter", () => {
  it.each([
    ["---\na: 1\n---", "Body", "---\na: 1\n---\n\nBody"],
    ["---\na: 1\n---", "  \n", "---\na: 1\n---\n"],
    [null, "Body", "Body"],
  ])("%j + %j", (raw, body, text) => expect(join_frontmatter(raw, body)).toBe(text));

  it("puts a split document back as it was", () => {
    const text = "---\ntitle: A\n---\n\nBody\n";
    const { raw, body } = split_frontmatter_raw(text);
    expect(join_frontmatter(raw, body)).toBe(text);
  });
});
