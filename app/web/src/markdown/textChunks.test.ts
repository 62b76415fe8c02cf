import { describe, expect, it } from "vitest";
import { TextChunks, textExtends } from "./textChunks";

const chunked = (...deltas: string[]): TextChunks => deltas.reduce((t, d) => t.append(d), TextChunks.of());

describe("a text kept in chunks", () => {
  it("joins to the deltas in the order they arrived, empty deltas adding nothing", () => {
    const text = chunked("Hel", "", "lo, ", "wor", "ld");
    expect(text.toString()).toBe("Hello, world");
    expect(String(text)).toBe("Hello, world");
    expect(text.length).toBe(12);
    expect(text.count).toBe(4);
    expect(TextChunks.of().toString()).toBe("");
    expect(TextChunks.of("seed").append("ed").toString()).toBe("seeded");
  });

  it("never changes a value once made: two texts grown from one keep their own chunks", () => {
    const base = chunked("one ", "two ");
    const left = base.append("three");
    const right = base.append("four").append(" five");
    const further = left.append("!");
    expect([base, left, right, further].map(String)).toEqual([
      "one two ",
      "one two three",
      "one two four five",
      "one two three!",
    ]);
    expect(left.extends(base)).toBe(true);
    expect(further.extends(left)).toBe(true);
    expect(right.extends(base)).toBe(false); // told apart without reading: copied chunks
    expect(right.extends(left)).toBe(false);
    expect(base.extends(left)).toBe(false);
    expect(textExtends(right, base)).toBe(true); // read when the chunks are not shared
    expect(textExtends(right, left)).toBe(false);
  });

  const DELTAS = ["ab\ncd", "", "e\n", "\nfg😀", "h\n\nij", "k"];
  const WHOLE = DELTAS.join("");

  it("reads like the joined string across chunk boundaries", () => {
    const text = chunked(...DELTAS);
    for (let i = -1; i <= WHOLE.length; i++) {
      expect(text.charCodeAt(i), `char ${i}`).toBe(WHOLE.charCodeAt(i));
      expect(text.indexOf("\n", i), `line feed from ${i}`).toBe(WHOLE.indexOf("\n", i));
      for (let j = i; j <= WHOLE.length + 1; j++) expect(text.slice(i, j), `slice ${i}, ${j}`).toBe(WHOLE.slice(i, j));
    }
    expect(text.slice()).toBe(WHOLE);
    expect(text.slice(-3)).toBe(WHOLE.slice(-3));
    expect(text.lastChar()).toBe("k");
    // Reads backwards after reads forwards find the right chunk too.
    expect([9, 2, 14, 0].map((i) => text.charCodeAt(i))).toEqual([9, 2, 14, 0].map((i) => WHOLE.charCodeAt(i)));
  });

  it("tells whether a text starts with another, strings and chunks mixed", () => {
    const text = chunked("abc", "def");
    expect(textExtends(text, "abcd")).toBe(true);
    expect(textExtends(text, "abx")).toBe(false);
    expect(textExtends(text, "abxdef", 2)).toBe(true);
    expect(textExtends("abcdefg", text)).toBe(true);
    expect(textExtends("abcdxfg", text)).toBe(false);
    expect(textExtends("abc", "abcd")).toBe(false);
  });
});
