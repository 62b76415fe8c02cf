import { afterEach, describe, expect, it, vi } from "vitest";
import { MIN_ROW_PX, NEAR_MARGIN, NearViewWatcher, eagerRowCount, scrollAfterResize } from "./nearView";

// Stands in for the browser's observer: the test says which targets intersect.
class NearFakeObserver {
  static last: NearFakeObserver | null = null;
  observed = new Set<Element>();
  constructor(
    readonly callback: (entries: IntersectionObserverEntry[]) => void,
    readonly options: IntersectionObserverInit,
  ) {
    NearFakeObserver.last = this;
  }
  observe(target: Element) {
    this.observed.add(target);
  }
  unobserve(target: Element) {
    this.observed.delete(target);
  }
  disconnect() {
    this.observed.clear();
  }
  report(...changes: [Element, boolean][]) {
    this.callback(changes.map(([target, isIntersecting]) => ({ target, isIntersecting }) as IntersectionObserverEntry));
  }
}

// A box with a fixed place on screen, as getBoundingClientRect reports it.
function nearBox(top: number, height: number): HTMLElement {
  return { getBoundingClientRect: () => ({ top, height }) } as unknown as HTMLElement;
}

function nearScroller(top: number, scrollTop: number): HTMLElement {
  return { scrollTop, getBoundingClientRect: () => ({ top, height: 600 }) } as unknown as HTMLElement;
}

describe("rows rendered as they come near", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    NearFakeObserver.last = null;
  });

  it.each([
    // scrollTop, row top, visible top, height before, after, expected scrollTop
    [500, 40, 100, 96, 180, 584], // above the visible top and grew: scroll by the growth
    [500, 40, 100, 200, 150, 450], // above and shrank
    [500, 99, 100, 96, 180, 584], // starts one pixel above the top
    [500, 100, 100, 96, 180, 500], // starts at the top: nothing above it moves
    [500, 400, 100, 96, 180, 500], // in view
    [0, 900, 100, 96, 180, 0], // below the visible part
  ])(
    "from scrollTop %d, a row at %d (top of view %d) going from %d to %d px scrolls to %d",
    (scrollTop, rowTop, visibleTop, before, after, expected) => {
      expect(scrollAfterResize(scrollTop, rowTop, visibleTop, before, after)).toBe(expected);
    },
  );

  it.each([
    [832, Math.ceil(832 / MIN_ROW_PX)],
    [48, 1],
    [49, 2],
    [0, 1],
  ])("a list %d px tall renders its newest %d rows at once", (height, rows) => {
    expect(eagerRowCount(height)).toBe(rows);
  });

  it("tells each row once, when it first intersects, with its height then, and stops observing it", () => {
    vi.stubGlobal("IntersectionObserver", NearFakeObserver);
    const root = nearScroller(0, 0);
    const watcher = new NearViewWatcher(() => root);
    const far = nearBox(-2000, 96);
    const near = nearBox(-300, 120);
    const told: [string, number][] = [];
    watcher.watch(far, (h) => told.push(["far", h]));
    watcher.watch(near, (h) => told.push(["near", h]));
    const observer = NearFakeObserver.last!;
    expect(observer.options).toEqual({ root, rootMargin: NEAR_MARGIN });
    expect(observer.observed).toEqual(new Set([far, near]));

    observer.report([far, false], [near, true]);
    observer.report([near, true]);
    expect(told).toEqual([["near", 120]]);
    expect(observer.observed).toEqual(new Set([far]));

    observer.report([far, true]);
    expect(told).toEqual([
      ["near", 120],
      ["far", 96],
    ]);
    expect(observer.observed.size).toBe(0);
  });

  it("forgets a row that goes away before it came near", () => {
    vi.stubGlobal("IntersectionObserver", NearFakeObserver);
    const watcher = new NearViewWatcher(() => nearScroller(0, 0));
    const row = nearBox(-2000, 96);
    const onNear = vi.fn();
    const stop = watcher.watch(row, onNear);
    stop();
    NearFakeObserver.last!.report([row, true]);
    expect(onNear).not.toHaveBeenCalled();
    expect(NearFakeObserver.last!.observed.size).toBe(0);
  });

  it("keeps the reading position when a row above the visible part grew, and only then", () => {
    vi.stubGlobal("IntersectionObserver", NearFakeObserver);
    const root = nearScroller(100, 1000);
    const watcher = new NearViewWatcher(() => root);
    watcher.keepInPlace(nearBox(-150, 210), 96);
    expect(root.scrollTop).toBe(1114);
    watcher.keepInPlace(nearBox(300, 210), 96);
    expect(root.scrollTop).toBe(1114);
  });

  it("is not offered where the browser has no intersection observer", () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    expect(NearViewWatcher.supported()).toBe(false);
    vi.stubGlobal("IntersectionObserver", NearFakeObserver);
    expect(NearViewWatcher.supported()).toBe(true);
  });
});
