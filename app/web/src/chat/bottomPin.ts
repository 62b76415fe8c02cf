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

// Pins `list` to its bottom now and again whenever its `content` has been
// laid out anew, until keepPinning says to stop. The height is read only
// where the browser has just laid the list out (a ResizeObserver's
// callback), never forced from a frame callback. Returns the stop.
export function pinToBottom(list: HTMLElement, content: HTMLElement): () => void {
  let frames = 0;
  let stable = 0;
  let height = -1;
  let pinnedTop = -1;
  let handle = 0;
  let stopped = false;
  const pin = () => {
    if (stopped) return;
    const now = list.scrollHeight;
    if (pinnedTop >= 0 && userScrolledUp({ lastHeight: height, pinnedTop, height: now, scrollTop: list.scrollTop })) {
      stopped = true;
      return;
    }
    list.scrollTop = now;
    pinnedTop = list.scrollTop;
    if (now !== height) stable = 0;
    height = now;
  };
  if (typeof ResizeObserver === "undefined") {
    pin();
    return () => undefined;
  }
  const observer = new ResizeObserver(pin);
  observer.observe(content);
  const frame = () => {
    frames += 1;
    stable += 1;
    if (!stopped && keepPinning({ frames, stable, lastHeight: height, pinnedTop, height, scrollTop: pinnedTop }))
      handle = requestAnimationFrame(frame);
    else observer.disconnect();
  };
  handle = requestAnimationFrame(frame);
  return () => {
    stopped = true;
    cancelAnimationFrame(handle);
    observer.disconnect();
  };
}

// Whether a list sticks to its bottom after a scroll event. Near the bottom
// it sticks; otherwise a sticking list keeps sticking while it moves down:
// the smooth scroll to a streaming reply's end fires scroll events of its
// own while the reply grows faster than it travels, and those must not drop
// the list mid-way. Only a move up (the user looking back) ends it.
export const STICK_DISTANCE = 80;

export interface ScrollEventState {
  wasSticking: boolean;
  previousTop: number; // the scroll position at the previous event
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function sticksAfterScroll(s: ScrollEventState): boolean {
  const nearBottom = s.scrollHeight - s.scrollTop - s.clientHeight <= STICK_DISTANCE;
  return nearBottom || (s.wasSticking && s.scrollTop >= s.previousTop);
}
