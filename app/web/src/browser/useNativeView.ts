// Keeps the shell's native browser view laid over the panel's viewport
// (PanePlacement), re-checked on size, style and window changes and on a
// clock. `hidden` is read at each check: the view stays hidden while it says
// so. Answers why the shell could not show the view, if it said.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { callShell } from "../bridge/shellCommands";
import { PanePlacement } from "./panePlacement";

const CHECK_EVERY_MS = 250;

export interface NativeView {
  // The shell's refusal to show the view (no browser engine), or null.
  unavailable: string | null;
  // Checks the placement again now.
  check(): void;
}

export function useNativeView(viewportRef: RefObject<HTMLDivElement | null>, hidden: () => boolean): NativeView {
  const [unavailable, setUnavailable] = useState<string | null>(null);
  const placementRef = useRef<PanePlacement | null>(null);
  const hiddenRef = useRef(hidden);
  hiddenRef.current = hidden;
  useEffect(() => {
    const viewport = viewportRef.current!;
    const host = viewport.closest<HTMLElement>(".dock-pane-host");
    const placement = new PanePlacement({
      visible: () => !hiddenRef.current() && (!host || host.style.display !== "none") && viewport.isConnected,
      measure: () => {
        const r = viewport.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      },
      send: (message) => {
        callShell("browser_sync", { ...message }).then(
          () => setUnavailable(null),
          (error) => {
            if (message.visible) setUnavailable(String(error));
          },
        );
      },
    });
    const check = () => placement.check();
    const sizes = new ResizeObserver(check);
    sizes.observe(viewport);
    const attributes = new MutationObserver(check);
    if (host) attributes.observe(host, { attributes: true, attributeFilter: ["style", "class"] });
    const every = setInterval(() => placement.tick(), CHECK_EVERY_MS);
    const resized = () => placement.windowResized();
    const reframe = () => placement.reframe();
    const resume = () => placement.resume();
    window.addEventListener("resize", resized);
    window.addEventListener("tavolen:webview-reframe", reframe);
    window.addEventListener("tavolen:webview-resume", resume);
    check();
    placementRef.current = placement;
    return () => {
      placementRef.current = null;
      sizes.disconnect();
      attributes.disconnect();
      clearInterval(every);
      window.removeEventListener("resize", resized);
      window.removeEventListener("tavolen:webview-reframe", reframe);
      window.removeEventListener("tavolen:webview-resume", resume);
      placement.dispose();
    };
  }, [viewportRef]);
  const check = useCallback(() => placementRef.current?.check(), []);
  return { unavailable, check };
}
