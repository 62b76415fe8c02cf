// The workspace's left column beside its work area: the spaces sidebar (or
// the vault-style one), its splitter, and the rail when collapsed.
import { useState, type ReactNode } from "react";
import { ColumnSplitter } from "../ui/ColumnSplitter";
import { SidebarFrame, WorkspaceRail } from "./SidebarFrame";
import { SpacesSidebar, type WorkspacePlaces } from "./SpacesSidebar";
import { VaultSidebar, type VaultPlaces } from "./VaultSidebar";
import { SPACES_SIDEBAR_KEY, usesSpacesSidebar } from "./sidebarFlag";
import type { SpacesNavigation } from "./sidebarTypes";

export function WorkspaceSidebar({
  nav,
  places,
  vault,
  width,
  collapsed,
  onResize,
  transitionClass,
  children,
}: {
  nav: SpacesNavigation;
  places: WorkspacePlaces;
  vault: VaultPlaces;
  width: number;
  collapsed: boolean;
  onResize: (x: number) => void;
  transitionClass?: string;
  children?: ReactNode;
}) {
  const [spacesSidebar] = useState(() => usesSpacesSidebar(() => window.localStorage.getItem(SPACES_SIDEBAR_KEY)));
  return (
    <div className="vq-workspace">
      <SidebarFrame
        collapsed={collapsed}
        width={width}
        rail={<WorkspaceRail nav={nav} current={null} />}
        expanded={
          spacesSidebar ? (
            <SpacesSidebar nav={nav} places={places} />
          ) : (
            <VaultSidebar nav={nav} places={places} vault={vault} />
          )
        }
      />
      {collapsed ? null : <ColumnSplitter onDrag={onResize} />}
      <div className={"vq-workspace__area" + (transitionClass ? " " + transitionClass : "")}>{children}</div>
    </div>
  );
}
