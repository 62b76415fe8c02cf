import { shortcutLabel, shortcutOf, PALETTE_CHORD } from "../shortcuts/shortcuts";
import "./titlebar.css";

function PanelToggle({
  collapsed,
  onToggle,
  showLabel,
  collapseLabel,
  icon,
}: {
  collapsed: boolean;
  onToggle: () => void;
  showLabel: string;
  collapseLabel: string;
  icon: string;
}) {
  const label = collapsed ? showLabel : collapseLabel;
  return (
    <button
      className={"vq-paneltoggle" + (collapsed ? " is-collapsed" : "")}
      aria-pressed={collapsed}
      aria-label={label}
      title={label}
      onClick={onToggle}
    >
      {icon}
    </button>
  );
}

export interface TitleBarProps {
  view: string;
  onOpenPalette: () => void;
  sidebarCollapsed: boolean;
  onToggleSidebar: () => void;
  chatCollapsed: boolean;
  onToggleChat: () => void;
}

// The window's drag region: the panel toggles and the palette launcher.
export function TitleBar(props: TitleBarProps) {
  const sidebarChord = shortcutLabel(shortcutOf("toggleSidebar"));
  const chatChord = shortcutLabel(shortcutOf("toggleChat"));
  const wide = props.view === "home" || props.view === "workspace";
  return (
    <div className="vq-titlebar" data-drag-region>
      <div className="vq-titlebar__left">
        <PanelToggle
          collapsed={props.sidebarCollapsed}
          onToggle={props.onToggleSidebar}
          showLabel={"Show sidebar (" + sidebarChord + ")"}
          collapseLabel={"Collapse sidebar (" + sidebarChord + ")"}
          icon="◧"
        />
      </div>
      <button
        className={"vq-launcher" + (wide ? " vq-launcher--wide" : "")}
        title={"Search or run a command (" + shortcutLabel(PALETTE_CHORD) + ")"}
        onClick={props.onOpenPalette}
      >
        <span className="vq-launcher__icon">⌕</span>
        {wide ? "Search across all spaces..." : "Search or run a command…"}
      </button>
      <div className="vq-titlebar__right">
        <PanelToggle
          collapsed={props.chatCollapsed}
          onToggle={props.onToggleChat}
          showLabel={"Show chat (" + chatChord + ")"}
          collapseLabel={"Collapse chat (" + chatChord + ")"}
          icon="◨"
        />
      </div>
    </div>
  );
}
