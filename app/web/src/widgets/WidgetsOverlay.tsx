// The widgets the assistant arranged, floating over the interface. The
// layout document is the core's: every user change is sent as a patch, and
// the overlay follows "ui_layout/changed" rather than changing its copy.
import { useCallback, useEffect, useRef, useState } from "react";
import { onNotification, sendRequest } from "../bridge/requests";
import { deleteChange, reopenChange, type LayoutChange } from "./layoutPatches";
import { findPlacements, type WidgetPlacement } from "./layoutWalk";
import { WidgetFrame } from "./WidgetFrame";
import { WidgetsMenu } from "./WidgetsMenu";
import "./widgets.css";

export const OPEN_WIDGETS_MENU = "tavolen:open-widgets-menu";

function sendChange(change: LayoutChange): void {
  sendRequest("ui_layout/patch", change).catch(() => {});
}

export function WidgetsOverlay({ launcher = true }: { launcher?: boolean }) {
  const [placements, setPlacements] = useState<WidgetPlacement[]>([]);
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
        (answer) => live && mine === generation.current && setPlacements(findPlacements(answer?.layout?.root)),
        () => live && mine === generation.current && setPlacements([]),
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
