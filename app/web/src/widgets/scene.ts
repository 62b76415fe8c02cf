// What a code-mode cell paints: an ordered list of drawing operations, and
// the box that shows all of them.

export type SceneOp =
  | { op: "rect"; x: number; y: number; w: number; h: number; fill?: string; on_click?: string }
  | { op: "circle"; cx: number; cy: number; r: number; fill?: string; on_click?: string }
  | { op: "line"; x1: number; y1: number; x2: number; y2: number; stroke?: string }
  | { op: "text"; x: number; y: number; text: string; fill?: string; size?: number };

export interface Scene {
  ops: unknown[];
}

export interface ViewBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const DEFAULT_TEXT_SIZE = 6;
const TEXT_ADVANCE = 0.62;
const TEXT_DESCENT = 0.25;

const num = (value: unknown): number => (typeof value === "number" ? value : NaN);

// The ops of a painted value: a cell may paint anything, so only an object's
// list of ops counts.
export function sceneOps(scene: unknown): unknown[] {
  if (scene === null || typeof scene !== "object") return [];
  const ops = (scene as { ops?: unknown }).ops;
  return Array.isArray(ops) ? ops : [];
}

function opPoints(op: Record<string, unknown>): Array<[number, number]> {
  switch (op.op) {
    case "rect":
      return [
        [num(op.x), num(op.y)],
        [num(op.x) + num(op.w), num(op.y) + num(op.h)],
      ];
    case "circle":
      return [
        [num(op.cx) - num(op.r), num(op.cy) - num(op.r)],
        [num(op.cx) + num(op.r), num(op.cy) + num(op.r)],
      ];
    case "line":
      return [
        [num(op.x1), num(op.y1)],
        [num(op.x2), num(op.y2)],
      ];
    case "text": {
      const size = typeof op.size === "number" ? op.size : DEFAULT_TEXT_SIZE;
      const length = typeof op.text === "string" ? op.text.length : 0;
      return [
        [num(op.x), num(op.y) - size],
        [num(op.x) + length * size * TEXT_ADVANCE, num(op.y) + size * TEXT_DESCENT],
      ];
    }
    default:
      return [];
  }
}

// The bounds of all ops; a point with a coordinate that is not a finite
// number is skipped, and no point at all gives (0, 0, 100, 100).
export function sceneBounds(ops: unknown[]): ViewBox {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const op of ops) {
    if (op === null || typeof op !== "object") continue;
    for (const [x, y] of opPoints(op as Record<string, unknown>)) {
      if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
      minX = Math.min(minX, x);
      minY = Math.min(minY, y);
      maxX = Math.max(maxX, x);
      maxY = Math.max(maxY, y);
    }
  }
  if (minX === Infinity) return { x: 0, y: 0, width: 100, height: 100 };
  return { x: minX, y: minY, width: Math.max(1, maxX - minX), height: Math.max(1, maxY - minY) };
}
