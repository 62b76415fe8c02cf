// A surface the work area hides keeps nothing of the user's input. WebKit
// types into the page's selection wherever focus is, so a caret left in a
// hidden editor (focus having moved to the "+" button or a tab chip) would
// take the next keys, where no one sees them, and save them. Hiding a
// surface therefore makes it inert and takes the focus and any selection
// out of it.
import { useLayoutEffect, type RefObject } from "react";

export function useHiddenSurface(ref: RefObject<HTMLElement | null>, shown: boolean): void {
  useLayoutEffect(() => {
    const surface = ref.current;
    if (!surface) return;
    surface.inert = !shown;
    if (!shown) releaseInput(surface);
  }, [ref, shown]);
}

// Takes the focus and the selection out of `surface`, when they are in it.
export function releaseInput(surface: HTMLElement): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && surface.contains(active)) active.blur();
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  if (surface.contains(selection.anchorNode) || surface.contains(selection.focusNode)) selection.removeAllRanges();
}
