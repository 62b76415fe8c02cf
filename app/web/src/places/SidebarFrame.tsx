// Holds a column's expanded content and its collapsed rail together and
// shows one, sliding between their widths.
import type { ReactNode } from "react";
import { NewSpaceButton, RailNav, RailSettingsButton } from "./Navigation";
import { RailSpaceList } from "./RailSpaceList";
import type { NavView, SpacesNavigation } from "./sidebarTypes";

export const RAIL_WIDTH = 58;

export function SidebarFrame({
  collapsed,
  width,
  expanded,
  rail,
}: {
  collapsed: boolean;
  width: number;
  expanded: ReactNode;
  rail: ReactNode;
}) {
  return (
    <div
      className={"vq-sidebar-frame" + (collapsed ? " is-collapsed" : "")}
      style={{ width: collapsed ? RAIL_WIDTH : width }}
    >
      <div className="vq-sidebar-frame__expanded" style={{ width }} aria-hidden={collapsed}>
        {expanded}
      </div>
      <div className="vq-sidebar-frame__rail" aria-hidden={!collapsed}>
        {rail}
      </div>
    </div>
  );
}

export function WorkspaceRail({ nav, current }: { nav: SpacesNavigation; current: NavView }) {
  return (
    <div className="vq-rail">
      <RailNav
        current={current}
        escalationCount={nav.escalationCount}
        reviewCount={nav.reviewCount}
        onOpenHome={nav.onOpenHome}
        onOpenEscalations={nav.onOpenEscalations}
        onOpenReview={nav.onOpenReview}
      />
      <div className="vq-rail-divider" />
      <RailSpaceList
        spaces={nav.spaces}
        activeSlug={nav.activeSlug}
        onOpenSpace={nav.onOpenSpace}
        onReorderSpaces={nav.onReorderSpaces}
      />
      <NewSpaceButton onNewSpace={nav.onNewSpace} />
      <div className="vq-rail-spacer" />
      <RailSettingsButton onOpenSettings={nav.onOpenSettings} />
    </div>
  );
}
