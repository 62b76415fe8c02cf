// The widgets menu: hide or show all floating widgets, reopen a closed one or
// delete it for good. It hangs at the window's top right corner and holds the
// webview suspend counter while open, so no native pane covers it.
import { useEffect, useState } from "react";
import { holdWebviewSuspend } from "../app/webviewSuspend";
import { Menu, MenuItem, type MenuAnchor } from "../ui/Menu";
import type { WidgetPlacement } from "./layoutWalk";

const TOP = 38;
const RIGHT = 16;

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
  useEffect(() => holdWebviewSuspend(), []);
  const [anchor] = useState<MenuAnchor>(() => ({ x: window.innerWidth - RIGHT, y: TOP }));
  return (
    <Menu anchor={anchor} onClose={onClose} label="Widgets" className="vq-widgets-menu" placement="bottom-end">
      <MenuItem
        onSelect={() => {
          onToggleAll();
          onClose();
        }}
      >
        {hiddenAll ? "Show widgets" : "Hide widgets (declutter)"}
      </MenuItem>
      <div className="vq-menu__divider" role="separator" />
      <div className="vq-menu__heading" aria-disabled="true">
        Closed widgets
      </div>
      {closed.length === 0 ? (
        <div className="vq-menu__none" aria-disabled="true">
          none
        </div>
      ) : (
        closed.map((p) => (
          <div key={p.path} className="vq-menu__row">
            <MenuItem
              onSelect={() => {
                onReopen(p);
                onClose();
              }}
            >
              {"Reopen “" + p.label + "”"}
            </MenuItem>
            <button
              type="button"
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
    </Menu>
  );
}
