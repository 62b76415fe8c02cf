import { describe, expect, it } from "vitest";
import { formatFileSize } from "./formatFileSize";

describe("formatFileSize", () => {
  it.each([
    [undefined, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [-5, "0 B"],
    [0, "0 B"],
    [1, "1 B"],
    [512.4, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 * 1.5, "1.5 MB"],
    [1024 ** 3 * 2, "2 GB"],
    [1024 ** 4 * 3.25, "3.3 TB"],
    [1024 ** 5, "1024 TB"],
  ])("%s bytes read as %s", (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });
});
