// Where a dragged or resized frame goes for a pointer movement.

export const MIN_WIDTH = 120;
export const MIN_HEIGHT = 80;
export const FALLBACK_SIZE = { width: 200, height: 140 };

export function draggedPosition(start: { x: number; y: number }, dx: number, dy: number) {
  return { x: Math.max(0, start.x + dx), y: Math.max(0, start.y + dy) };
}

export function resizedSize(start: { width: number; height: number }, dx: number, dy: number) {
  return { width: Math.max(MIN_WIDTH, start.width + dx), height: Math.max(MIN_HEIGHT, start.height + dy) };
}

// The size a resize starts from: the frame's own size when set, else what it
// measures on screen, else a fallback.
export function resizeStart(
  width: number | undefined,
  height: number | undefined,
  measured: { width: number; height: number } | null,
): { width: number; height: number } {
  if (width !== undefined && height !== undefined) return { width, height };
  const w = width ?? (measured && measured.width > 0 ? measured.width : undefined);
  const h = height ?? (measured && measured.height > 0 ? measured.height : undefined);
  return { width: w ?? FALLBACK_SIZE.width, height: h ?? FALLBACK_SIZE.height };
}
