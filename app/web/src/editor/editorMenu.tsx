// The editor's menus (tables' context and select menus): the interface's
// one anchored menu, mounted on demand from the editor's plain DOM code.
import { createRoot, type Root } from "react-dom/client";
import { Menu, MenuItem, type MenuAnchor } from "../ui/Menu";

export type MenuEntry =
  | { label: string; action: () => void; checked?: boolean; disabled?: boolean; danger?: boolean; keepOpen?: boolean }
  | { heading: string }
  | "divider";

let open: { root: Root; holder: HTMLElement } | null = null;

export function closeEditorMenu(): void {
  if (!open) return;
  const { root, holder } = open;
  open = null;
  root.unmount();
  holder.remove();
}

// Opens a menu at `anchor`; `entries()` is asked again after an entry that
// keeps the menu open, so that its marks follow the change.
export function openEditorMenu(anchor: MenuAnchor, label: string, entries: () => MenuEntry[]): void {
  closeEditorMenu();
  const holder = document.createElement("div");
  document.body.append(holder);
  const root = createRoot(holder);
  open = { root, holder };
  const render = () =>
    root.render(
      <Menu anchor={anchor} label={label} onClose={closeEditorMenu}>
        {entries().map((entry, index) =>
          entry === "divider" ? (
            <div key={index} className="vq-menu__divider" role="separator" />
          ) : "heading" in entry ? (
            <div key={index} className="vq-menu__heading">
              {entry.heading}
            </div>
          ) : (
            <MenuItem
              key={index}
              checked={entry.checked}
              disabled={entry.disabled}
              danger={entry.danger}
              onSelect={() => {
                if (!entry.keepOpen) closeEditorMenu();
                entry.action();
                if (entry.keepOpen && open?.root === root) render();
              }}
            >
              {entry.label}
            </MenuItem>
          ),
        )}
      </Menu>,
    );
  render();
}
