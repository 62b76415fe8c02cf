import { EscalationsView } from "../approvals/EscalationsView";
import { HomeView } from "../home/HomeView";
import type { SpacesNavigation } from "../places/sidebarTypes";
import { ViewSidebar } from "../places/ViewSidebar";
import { ReviewView } from "../review/ReviewView";
import type { LayoutRecord } from "./layout";
import { WorkspaceView, type WorkspaceViewProps } from "./WorkspaceView";

export type View = "home" | "workspace" | "escalation" | "review";

interface MainAreaProps {
  view: View;
  nav: SpacesNavigation;
  userName: string;
  spacesLoaded: boolean;
  layout: LayoutRecord;
  // What the workspace shows when it is the view.
  workspace: WorkspaceViewProps;
  openThread: (threadId: string, title?: string) => void;
  openSettings: () => void;
  openLink: (href: string) => void;
}

// The main column: the home page, the workspace, or the escalations or the
// review beside the navigation sidebar.
export function MainArea({ view, nav, userName, spacesLoaded, layout, workspace, ...open }: MainAreaProps) {
  return (
    <main className="vq-fill vq-main">
      {view === "home" ? (
        <HomeView
          nav={nav}
          userName={userName}
          spacesLoaded={spacesLoaded}
          sidebarWidth={layout.sidebar}
          sidebarCollapsed={layout.collapsed}
        />
      ) : view === "workspace" ? (
        <WorkspaceView {...workspace} />
      ) : (
        <div className="vq-workspace">
          <ViewSidebar
            nav={nav}
            current={view}
            width={layout.sidebar}
            collapsed={layout.collapsed}
            spacesLoaded={spacesLoaded}
          />
          <div className="vq-workspace__area">
            {view === "escalation" ? (
              <EscalationsView />
            ) : (
              <ReviewView
                userName={userName}
                onOpenThread={open.openThread}
                onOpenSettings={open.openSettings}
                onOpenUrl={open.openLink}
              />
            )}
          </div>
        </div>
      )}
    </main>
  );
}
