// Pinning keeps a list at its bottom while the content settles (Markdown,
// images and late rows change its height for a few frames after an update).
// It stops once the height has held for two frames or after twenty, and at
// once when the user scrolls up: a reader who has started to look back must
// not be pulled down again.
export const PIN_MAX_FRAMES = 20;
export const PIN_STABLE_FRAMES = 2;
export const PIN_USER_SCROLL_PX = 4;

export interface PinFrame {
  frames: number; // frames pinned so far
  stable: number; // frames in a row with an unchanged height
  lastHeight: number; // the height when the list was last pinned
  pinnedTop: number; // the scroll position pinning last left
  height: number; // the height now
  scrollTop: number; // the scroll position now
}

// Whether the user moved the list up since it was last pinned. Content that
// shrank pulls the position up by itself, so that is not the user's doing.
export function userScrolledUp(f: Pick<PinFrame, "lastHeight" | "pinnedTop" | "height" | "scrollTop">): boolean {
  return f.height >= f.lastHeight && f.scrollTop < f.pinnedTop - PIN_USER_SCROLL_PX;
}

export function keepPinning(f: PinFrame): boolean {
  return !userScrolledUp(f) && f.stable < PIN_STABLE_FRAMES && f.frames < PIN_MAX_FRAMES;
}
