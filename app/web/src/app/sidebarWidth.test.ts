import { describe, expect, it } from "vitest";
import { sidebarWidthAt } from "./layout";

describe("sidebar splitter", () => {
  it.each([
    [0, 180],
    [244, 180],
    [245, 181],
    [326, 262],
    [524, 460],
    [2000, 460],
  ])("pointer at %i gives a sidebar of %i", (x, width) => expect(sidebarWidthAt(x)).toBe(width));
});
