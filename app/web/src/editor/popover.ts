// The editor's floating surfaces ("/" menu, date popover, URL popover, link
// card): one element placed beside a rectangle (the caret's or a link's)
// with floating-ui, above or below by the room there is, closed by a press
// outside it and, for menus that follow the caret, by scrolling or resizing.
import { computePosition, shift, type VirtualElement } from "@floating-ui/dom";

export interface Popover {
  element: HTMLElement;
  close(): void;
  // Places it again (after its content changed size).
  place(): void;
}

export interface PopoverOptions {
  className: string;
  label?: string;
  role?: string;
  // Which side is tried first; the other is taken when the first has no room.
  prefer: "above" | "below";
  gap?: number;
  // Room kept to the window's edge on the preferred side.
  margin?: number;
  // Closed when the window scrolls or resizes.
  closeOnScroll?: boolean;
  // Closed by Escape wherever the focus is (the page keeps it for a card).
  closeOnEscape?: boolean;
  onClose(): void;
}

function portalTarget(): Element {
  return document.querySelector(".tavolenx") ?? document.body;
}

// The caret's rectangle (a collapsed range has none in some engines: the
// rectangle of its container then).
export function caretRect(range: Range): DOMRect {
  const rects = range.getClientRects();
  if (rects.length) return rects[rects.length - 1];
  const rect = range.getBoundingClientRect();
  if (rect.width || rect.height || rect.top) return rect;
  const node = range.startContainer;
  const element = node instanceof Element ? node : node.parentElement;
  return element?.getBoundingClientRect() ?? new DOMRect();
}

export function openPopover(anchor: DOMRect, options: PopoverOptions): Popover {
  const element = document.createElement("div");
  element.className = options.className;
  if (options.role) element.setAttribute("role", options.role);
  if (options.label) element.setAttribute("aria-label", options.label);
  // Out of sight until placed, but focusable at once (a hidden element is not).
  Object.assign(element.style, { position: "fixed", left: "-10000px", top: "0px", zIndex: "60" });
  portalTarget().append(element);
  let closed = false;
  const onPress = (event: Event) => {
    if (!element.contains(event.target as Node)) close();
  };
  const onScroll = (event: Event) => {
    if (!element.contains(event.target as Node)) close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };
  const close = () => {
    if (closed) return;
    closed = true;
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("pointerdown", onPress, true);
    window.removeEventListener("scroll", onScroll, true);
    window.removeEventListener("resize", close);
    element.remove();
    options.onClose();
  };
  window.addEventListener("pointerdown", onPress, true);
  if (options.closeOnEscape) window.addEventListener("keydown", onKey, true);
  if (options.closeOnScroll) {
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
  }
  const place = () => {
    const gap = options.gap ?? 4;
    const margin = options.margin ?? 8;
    const height = element.offsetHeight;
    const aboveFits = anchor.top - gap - height >= margin;
    const belowFits = anchor.bottom + gap + height <= window.innerHeight - margin;
    const above = options.prefer === "above" ? aboveFits || !belowFits : !belowFits && aboveFits;
    const reference: VirtualElement = { getBoundingClientRect: () => anchor };
    void computePosition(reference, element, {
      strategy: "fixed",
      placement: above ? "top-start" : "bottom-start",
      middleware: [shift({ padding: 6 })],
    }).then(({ x }) => {
      if (closed) return;
      element.style.left = x + "px";
      element.style.top = (above ? anchor.top - gap - height : anchor.bottom + gap) + "px";
    });
  };
  // Placed once its content is in (the caller fills it right after).
  queueMicrotask(place);
  return { element, close, place };
}
