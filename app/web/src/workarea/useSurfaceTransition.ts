// The short cross-fade when the work area shows another surface (not in split
// mode, where several show at once). Two class names alternate so that the
// animation starts again on every change.
import { useEffect, useRef, useState } from "react";

const TRANSITION_MS = 230;

export function useSurfaceTransition(visibleSurface: string | null, split: boolean): string | null {
  const [transition, setTransition] = useState<string | null>(null);
  const lastSurface = useRef<string | null>(visibleSurface);
  const flip = useRef(false);
  useEffect(() => {
    const before = lastSurface.current;
    lastSurface.current = visibleSurface;
    if (split || before === null || visibleSurface === null || before === visibleSurface) return;
    flip.current = !flip.current;
    setTransition(flip.current ? "vq-view-transition-a" : "vq-view-transition-b");
    const timer = setTimeout(() => setTransition(null), TRANSITION_MS);
    return () => clearTimeout(timer);
  }, [visibleSurface, split]);
  return transition;
}
