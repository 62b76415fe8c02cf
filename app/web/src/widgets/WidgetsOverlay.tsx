// The widgets the assistant arranged, floating over the interface. The
// layout document is the core's: every user change is sent as a patch, and
// the overlay follows "ui_layout/changed" rather than changing its copy.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { LayoutNode } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { deleteChange, reopenChange, type LayoutChange } from "./layoutPatches";
import { findPlacements, type WidgetPlacement } from "./layoutWalk";
import { WidgetFrame } from "./WidgetFrame";
import { measureWidgetHome, type WidgetHome } from "./widgetHome";
import { WidgetsMenu } from "./WidgetsMenu";
import "./widgets.css";

export const OPEN_WIDGETS_MENU = "tavolen:open-widgets-menu";

function sendChange(change: LayoutChange): void {
  sendRequest("ui_layout/patch", change).catch(() => {});
}

// The chat column moves with the window and the splitter; widgets without a
// place of their own follow it.
function useWidgetHome(active: boolean): WidgetHome | null {
  const [home, setHome] = useState<WidgetHome | null>(null);
  useEffect(() => {
    if (!active) return;
    const measure = () =>
      setHome((old) => {
        const now = measureWidgetHome();
        const same = old && old.left === now.left && old.top === now.top && old.bottom === now.bottom;
        return same ? old : now;
      });
    measure();
    const observer = new ResizeObserver(measure);
    const chat = document.querySelector(".vq-chat");
    if (chat) observer.observe(chat);
    observer.observe(document.documentElement);
    return () => observer.disconnect();
  }, [active]);
  return home;
}

export function WidgetsOverlay({ launcher = true }: { launcher?: boolean }) {
  const [root, setRoot] = useState<LayoutNode | null>(null);
  const home = useWidgetHome(root !== null);
  const placements: WidgetPlacement[] = useMemo(() => (home ? findPlacements(root, home) : []), [root, home]);
  const [hiddenAll, setHiddenAll] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const generation = useRef(0);
  const hasWidgets = useRef(false);
  hasWidgets.current = placements.length > 0;

  useEffect(() => {
    let live = true;
    const load = () => {
      const mine = ++generation.current;
      sendRequest("ui_layout/get").then(
        (answer) => live && mine === generation.current && setRoot(answer?.layout?.root ?? null),
        () => live && mine === generation.current && setRoot(null),
      );
    };
    load();
    const stop = onNotification((n) => n.method === "ui_layout/changed" && load());
    return () => {
      live = false;
      stop();
    };
  }, []);

  useEffect(() => {
    const open = () => hasWidgets.current && setMenuOpen(true);
    window.addEventListener(OPEN_WIDGETS_MENU, open);
    return () => window.removeEventListener(OPEN_WIDGETS_MENU, open);
  }, []);

  const closeMenu = useCallback(() => setMenuOpen(false), []);
  if (placements.length === 0) return null;
  return (
    <>
      {hiddenAll ? null : (
        <div className="vq-widgets-layer">
          {placements
            .filter((p) => !p.hidden)
            .map((p) => (
              <WidgetFrame key={p.path + "|" + p.node.id} placement={p} onChange={sendChange} />
            ))}
        </div>
      )}
      {launcher ? (
        <button
          className="vq-icon vq-widgets-launcher"
          title="Widgets"
          aria-label="Widgets menu"
          onClick={() => setMenuOpen((open) => !open)}
        >
          ▦
        </button>
      ) : null}
      {menuOpen ? (
        <WidgetsMenu
          hiddenAll={hiddenAll}
          closed={placements.filter((p) => p.hidden)}
          onToggleAll={() => setHiddenAll((h) => !h)}
          onReopen={(p) => sendChange(reopenChange(p))}
          onDelete={(p) => sendChange(deleteChange(p))}
          onClose={closeMenu}
        />
      ) : null}
    </>
  );
}
