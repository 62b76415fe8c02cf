import { createContext, useContext, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

// A long history renders in full only the rows the user can see or is about
// to: the others show their text plainly, and their Markdown is rendered when
// they first come within one height of the list above or below what is
// visible, so that a row is ready before it is scrolled into sight.
export const NEAR_MARGIN = "100% 0px 100% 0px";

// The shortest a row of the list can be (a one-line message with its gap):
// at most the list's height divided by this many rows are visible at once,
// and that many of the newest rows render in full straight away.
export const MIN_ROW_PX = 48;

export function eagerRowCount(viewportHeight: number): number {
  return Math.max(1, Math.ceil(viewportHeight / MIN_ROW_PX));
}

// The scroll position that keeps what the user reads in place when a row
// changed height from `before` to `after`: a row that starts above the top of
// the visible part moves everything below it, so the list scrolls by as much;
// a row at or below the top does not move what is above it.
export function scrollAfterResize(
  scrollTop: number,
  rowTop: number,
  visibleTop: number,
  before: number,
  after: number,
): number {
  return rowTop < visibleTop ? scrollTop + (after - before) : scrollTop;
}

type NearCallback = (heightBefore: number) => void;

// One observer for every deferred row of a scrolling list. Each row is told
// once, when it first comes near, with its height at that moment; it is then
// forgotten.
export class NearViewWatcher {
  private observer: IntersectionObserver | null = null;
  private waiting = new Map<Element, NearCallback>();

  constructor(private readonly root: () => HTMLElement | null) {}

  static supported(): boolean {
    return typeof IntersectionObserver !== "undefined";
  }

  watch(element: Element, onNear: NearCallback): () => void {
    const observer = this.ensureObserver();
    this.waiting.set(element, onNear);
    observer.observe(element);
    return () => {
      if (this.waiting.delete(element)) observer.unobserve(element);
    };
  }

  // After a row rendered in full: keeps the content in view in place.
  keepInPlace(row: HTMLElement, heightBefore: number): void {
    const root = this.root();
    if (!root) return;
    const rect = row.getBoundingClientRect();
    const top = scrollAfterResize(
      root.scrollTop,
      rect.top,
      root.getBoundingClientRect().top,
      heightBefore,
      rect.height,
    );
    if (top !== root.scrollTop) root.scrollTop = top;
  }

  disconnect(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.waiting.clear();
  }

  private ensureObserver(): IntersectionObserver {
    this.observer ??= new IntersectionObserver((entries) => this.seen(entries), {
      root: this.root(),
      rootMargin: NEAR_MARGIN,
    });
    return this.observer;
  }

  private seen(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const onNear = this.waiting.get(entry.target);
      if (!onNear) continue;
      this.waiting.delete(entry.target);
      this.observer?.unobserve(entry.target);
      onNear(entry.target.getBoundingClientRect().height);
    }
  }
}

export const NearViewContext = createContext<NearViewWatcher | null>(null);

// Whether the row behind `ref` renders in full: at once when `eager` or when
// the list has no watcher, else from the moment it first comes near. Once in
// full it stays so.
export function useNearView(ref: RefObject<HTMLElement>, eager: boolean): boolean {
  const watcher = useContext(NearViewContext);
  const [near, setNear] = useState(eager || watcher === null);
  const heightBefore = useRef<number | null>(null);

  useEffect(() => {
    const element = ref.current;
    if (near || !watcher || !element) return;
    return watcher.watch(element, (height) => {
      heightBefore.current = height;
      setNear(true);
    });
  }, [near, watcher, ref]);

  useLayoutEffect(() => {
    const before = heightBefore.current;
    const element = ref.current;
    if (before === null || !element || !watcher) return;
    heightBefore.current = null;
    watcher.keepInPlace(element, before);
  }, [near, watcher, ref]);

  return near;
}
