// Draws only the rows of a long listing that are near the view of the
// nearest scrolling ancestor, with spacers standing in for the others, so a
// folder of thousands of entries paints as fast as a short one. Every row
// is TREE_ROW_HEIGHT pixels high.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

export const TREE_ROW_HEIGHT = 28;
// Listings up to this many rows are drawn whole.
export const WINDOWING_THRESHOLD = 300;
const OVERSCAN = 20;

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === "auto" || overflowY === "scroll") return e;
  }
  return null;
}

export function WindowedRows({ rows }: { rows: ReactNode[] }) {
  const box = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState<[number, number]>([0, 60]);
  const count = rows.length;

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const scroller = scrollParent(element);
    let frame = 0;
    const update = () => {
      frame = 0;
      const top = element.getBoundingClientRect().top;
      const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
      const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
      const first = Math.max(0, Math.floor((viewTop - top) / TREE_ROW_HEIGHT) - OVERSCAN);
      const last = Math.min(
        count,
        Math.max(first, Math.ceil((viewTop + viewHeight - top) / TREE_ROW_HEIGHT) + OVERSCAN),
      );
      setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    return () => {
      cancelAnimationFrame(frame);
      target.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
    };
  }, [count]);

  const first = Math.min(range[0], count);
  const last = Math.min(Math.max(range[1], first), count);
  return (
    <div ref={box}>
      <div style={{ height: first * TREE_ROW_HEIGHT }} />
      {rows.slice(first, last)}
      <div style={{ height: (count - last) * TREE_ROW_HEIGHT }} />
    </div>
  );
}
