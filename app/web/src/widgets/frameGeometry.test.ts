import { describe, expect, it } from "vitest";
import { draggedPosition, resizedSize, resizeStart } from "./frameGeometry";

describe("dragging and resizing a frame", () => {
  it.each([
    [{ x: 50, y: 60 }, 10, -5, { x: 60, y: 55 }],
    [{ x: 50, y: 60 }, -80, 0, { x: 0, y: 60 }],
    [{ x: 50, y: 60 }, 0, -200, { x: 50, y: 0 }],
  ])("from %o moved by (%d, %d) lands at %o", (start, dx, dy, expected) => {
    expect(draggedPosition(start, dx, dy)).toEqual(expected);
  });

  it.each([
    [{ width: 200, height: 140 }, 30, 10, { width: 230, height: 150 }],
    [{ width: 200, height: 140 }, -500, -500, { width: 120, height: 80 }],
    [{ width: 130, height: 90 }, -5, 20, { width: 125, height: 110 }],
  ])("from %o resized by (%d, %d) gives %o", (start, dx, dy, expected) => {
    expect(resizedSize(start, dx, dy)).toEqual(expected);
  });

  it.each([
    [300, 200, { width: 10, height: 10 }, { width: 300, height: 200 }],
    [undefined, undefined, { width: 180, height: 64 }, { width: 180, height: 64 }],
    [250, undefined, { width: 180, height: 64 }, { width: 250, height: 64 }],
    [undefined, undefined, null, { width: 200, height: 140 }],
    [undefined, undefined, { width: 0, height: 0 }, { width: 200, height: 140 }],
  ])("a resize of a frame sized %s × %s measuring %o starts from %o", (w, h, measured, expected) => {
    expect(resizeStart(w, h, measured)).toEqual(expected);
  });
});
