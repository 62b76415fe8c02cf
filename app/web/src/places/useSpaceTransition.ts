import { useEffect, useRef, useState } from "react";

export const SPACE_TRANSITION_MS = 230;

// The class the workspace wears for a moment after a switch from one space
// to another (not from or to none), alternating so that each switch runs
// its entry animation afresh.
export function useSpaceTransition(activeSlug: string | null): string | undefined {
  const [transition, setTransition] = useState<string | undefined>(undefined);
  const previous = useRef(activeSlug);
  const flip = useRef(false);
  useEffect(() => {
    const before = previous.current;
    previous.current = activeSlug;
    if (before === null || activeSlug === null || before === activeSlug) return;
    flip.current = !flip.current;
    setTransition(flip.current ? "vq-view-transition-a" : "vq-view-transition-b");
    const timer = window.setTimeout(() => setTransition(undefined), SPACE_TRANSITION_MS);
    return () => window.clearTimeout(timer);
  }, [activeSlug]);
  return transition;
}
