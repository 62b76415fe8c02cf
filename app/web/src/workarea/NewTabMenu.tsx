// The menu of the "+" button: a new file, browser tab or terminal.
import { Menu, MenuItem } from "../ui/Menu";

export function NewTabMenu({
  anchor,
  onClose,
  onNewFile,
  onOpenBrowserTab,
  onNewTerminal,
}: {
  anchor: HTMLElement | null;
  onClose: () => void;
  onNewFile: () => void;
  onOpenBrowserTab: () => void;
  onNewTerminal: () => void;
}) {
  const item = (label: string, run: () => void) => (
    <MenuItem
      onSelect={() => {
        onClose();
        run();
      }}
    >
      {label}
    </MenuItem>
  );
  return (
    <Menu anchor={anchor} onClose={onClose} label="New tab">
      {item("New file", onNewFile)}
      {item("New browser tab", onOpenBrowserTab)}
      {item("New terminal tab", onNewTerminal)}
    </Menu>
  );
}
