// The widgets menu: hide or show all floating widgets, reopen a closed one or
// delete it for good. It holds the webview suspend counter while open, so no
// native pane covers it.
import { useEffect, useRef } from "react";
import { holdWebviewSuspend } from "../app/webviewSuspend";
import type { WidgetPlacement } from "./layoutWalk";

export function WidgetsMenu({
  hiddenAll,
  closed,
  onToggleAll,
  onReopen,
  onDelete,
  onClose,
}: {
  hiddenAll: boolean;
  closed: WidgetPlacement[];
  onToggleAll: () => void;
  onReopen: (placement: WidgetPlacement) => void;
  onDelete: (placement: WidgetPlacement) => void;
  onClose: () => void;
}) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => holdWebviewSuspend(), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && onClose();
    const onPress = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPress, true);
    };
  }, [onClose]);
  return (
    <div ref={menu} className="vq-menu vq-widgets-menu" role="menu" style={{ top: 38, right: 16 }}>
      <button
        className="vq-menu__item"
        role="menuitem"
        onClick={() => {
          onToggleAll();
          onClose();
        }}
      >
        {hiddenAll ? "Show widgets" : "Hide widgets (declutter)"}
      </button>
      <div className="vq-menu__divider" role="separator" />
      <div className="vq-menu__heading" aria-disabled="true">
        Closed widgets
      </div>
      {closed.length === 0 ? (
        <div className="vq-menu__item is-disabled vq-menu__none" aria-disabled="true">
          none
        </div>
      ) : (
        closed.map((p) => (
          <div key={p.path} className="vq-menu__row">
            <button
              className="vq-menu__item"
              role="menuitem"
              onClick={() => {
                onReopen(p);
                onClose();
              }}
            >
              {"Reopen “" + p.label + "”"}
            </button>
            <button
              className="vq-menu__icon"
              title="Delete permanently"
              aria-label={"Delete " + p.label}
              onClick={() => onDelete(p)}
            >
              ×
            </button>
          </div>
        ))
      )}
    </div>
  );
}
