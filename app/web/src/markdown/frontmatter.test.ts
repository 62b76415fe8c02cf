import { describe, expect, it } from "vitest";
import { joinFrontmatter, readFrontmatterFields, splitFrontmatterRaw } from "./frontmatter";

describe("splitFrontmatterRaw", () => {
  it.each([
    ["---\ntitle: A\n---\n\nBody", "---\ntitle: A\n---", "Body"],
    ["\uFEFF---\r\ntitle: A\r\n---\r\nBody\r\n", "---\ntitle: A\n---", "Body\n"],
    ["---\n  indented-key : x\n---\n", "---\n  indented-key : x\n---", ""],
    // a thematic break with prose between is not metadata
    ["---\njust prose\n---\nBody", null, "---\njust prose\n---\nBody"],
    ["---\ntitle: A\nno end", null, "---\ntitle: A\nno end"],
    ["No block\n---\ntitle: A\n---", null, "No block\n---\ntitle: A\n---"],
    ["", null, ""],
  ])("%j", (text, raw, body) => expect(splitFrontmatterRaw(text)).toEqual({ raw, body }));
});

describe("readFrontmatterFields", () => {
  it("reads top-level keys, unquotes once and skips indented lines", () => {
    expect(readFrontmatterFields("---\nicon: \"🚀\"\ntheme: 'night'\nempty:\n  nested: x\n---\nText")).toEqual({
      fields: { icon: "🚀", theme: "night", empty: "" },
      body: "Text",
    });
  });
  it("keeps keys that name an object's own machinery as plain fields", () => {
    const { fields } = readFrontmatterFields("---\n__proto__: x\nconstructor: y\ntoString: z\n---\n");
    expect(Object.entries(fields ?? {})).toEqual([
      ["__proto__", "x"],
      ["constructor", "y"],
      ["toString", "z"],
    ]);
    expect(Object.getPrototypeOf(fields)).toBeNull();
  });
  it("gives no fields without a block", () => {
    expect(readFrontmatterFields("Text")).toEqual({ fields: null, body: "Text" });
  });
});

describe("joinFrontmatter", () => {
  it.each([
    ["---\na: 1\n---", "Body", "---\na: 1\n---\n\nBody"],
    ["---\na: 1\n---", "  \n", "---\na: 1\n---\n"],
    [null, "Body", "Body"],
  ])("%j + %j", (raw, body, text) => expect(joinFrontmatter(raw, body)).toBe(text));

  it("puts a split document back as it was", () => {
    const text = "---\ntitle: A\n---\n\nBody\n";
    const { raw, body } = splitFrontmatterRaw(text);
    expect(joinFrontmatter(raw, body)).toBe(text);
  });
});
