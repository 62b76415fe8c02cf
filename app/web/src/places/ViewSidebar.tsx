// The left column of Home, Escalations and Review: navigation with the
// current view highlighted, the spaces and the settings footer; the rail
// when collapsed.
import { NewSpaceButton, PrimaryNav, SettingsFooter } from "./Navigation";
import { SidebarFrame, WorkspaceRail } from "./SidebarFrame";
import { SpaceButton } from "./SpaceButton";
import type { NavView, SpacesNavigation } from "./sidebarTypes";

export function ViewSidebar({
  nav,
  current,
  width,
  collapsed,
  spacesLoaded,
}: {
  nav: SpacesNavigation;
  current: NavView;
  width: number;
  collapsed: boolean;
  spacesLoaded: boolean;
}) {
  return (
    <SidebarFrame
      collapsed={collapsed}
      width={width}
      rail={<WorkspaceRail nav={nav} current={current} />}
      expanded={
        <div className="vq-sidebar" data-sidebar="view">
          <PrimaryNav
            current={current}
            escalationCount={nav.escalationCount}
            reviewCount={nav.reviewCount}
            onOpenHome={current === "home" ? () => {} : nav.onOpenHome}
            onOpenEscalations={nav.onOpenEscalations}
            onOpenReview={nav.onOpenReview}
          />
          <div className="vq-divider" />
          <div className="vq-section-head">
            <span className="vq-section-label is-top">Spaces</span>
            <span className="vq-section-head__spacer" />
            <NewSpaceButton onNewSpace={nav.onNewSpace} />
          </div>
          {nav.spaces.map((space, i) => (
            <SpaceButton
              key={space.slug}
              space={space}
              position={i}
              active={space.slug === nav.activeSlug}
              onOpen={() => nav.onOpenSpace(space.slug)}
            />
          ))}
          {spacesLoaded && nav.spaces.length === 0 ? <div className="vq-tree-empty">No spaces yet</div> : null}
          <div className="vq-sidebar__spacer" />
          <SettingsFooter onOpenSettings={nav.onOpenSettings} />
        </div>
      }
    />
  );
}
