import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from "react";
import type { StreamController } from "./streamController";

// A request to scroll the stream to one turn of a thread or to one entry;
// a new nonce asks again.
export type StreamJump = { threadId: string; turnIndex: number | null; nonce: number } | { seq: number; nonce: number };

const LANDED_MS = 1800;

// Runs each new jump: the entry is searched (older pages are read as
// needed); found, it is scrolled to the centre and highlighted; not found,
// the thread it belongs to is handed to `onFallback`. Returns the seq of the
// entry to highlight, for 1.8 s after it was scrolled to.
export function useStreamJump(
  controller: StreamController,
  jump: StreamJump | undefined,
  onFallback: ((threadId: string) => void) | undefined,
  listRef: RefObject<HTMLElement>,
  sticking: MutableRefObject<boolean>,
): number | null {
  const [landed, setLanded] = useState<number | null>(null);
  const fallback = useRef(onFallback);
  fallback.current = onFallback;
  useEffect(() => {
    if (!jump) return;
    let live = true;
    let frame = 0;
    let timer = 0;
    const search = "seq" in jump ? controller.jumpToSeq(jump.seq) : controller.jumpTo(jump.threadId, jump.turnIndex);
    void search.then(
      (seq) => {
        if (!live) return;
        if (seq === null) {
          if ("threadId" in jump && jump.threadId) fallback.current?.(jump.threadId);
          return;
        }
        sticking.current = false;
        setLanded(seq);
        frame = requestAnimationFrame(() => {
          frame = requestAnimationFrame(() => {
            sticking.current = false;
            listRef.current?.querySelector<HTMLElement>("#stream-entry-" + seq)?.scrollIntoView({ block: "center" });
            window.clearTimeout(timer);
            timer = window.setTimeout(() => setLanded(null), LANDED_MS);
          });
        });
      },
      () => {},
    );
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
    // Only a new request (its nonce) runs a search.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jump?.nonce, controller]);
  return landed;
}
