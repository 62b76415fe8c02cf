import type { SpaceRecord, ThreadSummary } from "../bridge/coreMethods";
import type { usePlaces } from "../places/usePlaces";
import type { SpacesNavigation } from "../places/sidebarTypes";
import { WorkspaceSidebar } from "../places/WorkspaceSidebar";
import { WorkTabs } from "../workarea/WorkTabs";
import type { useWorkArea } from "../workarea/useWorkArea";
import type { useChatTargets } from "./useChatTargets";
import type { LayoutControls } from "./useLayout";
import type { LayoutRecord } from "./layout";

export interface WorkspaceViewProps {
  workspaceKey: number;
  nav: SpacesNavigation;
  work: ReturnType<typeof useWorkArea>;
  places: ReturnType<typeof usePlaces>;
  activeSpace: SpaceRecord | undefined;
  globalRoot: string;
  archivedSpaces: SpaceRecord[];
  threads: ThreadSummary[];
  showThreads: boolean;
  oneChat: boolean;
  chat: ReturnType<typeof useChatTargets>;
  layout: LayoutRecord;
  resizeSidebar: LayoutControls["resizeSidebar"];
  spaceTransition: string | undefined;
  overlayActive: boolean;
  vaultImported: () => void;
  openLink: (href: string) => void;
}

// The workspace: the sidebar of the active space and the vault, and the
// work area's tabs beside it.
export function WorkspaceView({
  workspaceKey,
  nav,
  work,
  places,
  activeSpace,
  globalRoot,
  archivedSpaces,
  threads,
  showThreads,
  oneChat,
  chat,
  layout,
  resizeSidebar,
  spaceTransition,
  overlayActive,
  vaultImported,
  openLink,
}: WorkspaceViewProps) {
  const { openFile, pathChanged, openBrowserTab, newFile, newTerminal } = work.actions;
  const { openThread, newChat, quoteIntoChat } = chat;
  return (
    <WorkspaceSidebar
      key={workspaceKey}
      nav={nav}
      places={{
        selectedEditor: work.state.selectedEditor,
        selectedTracker: work.state.active?.startsWith("tracker:") ? work.state.active.slice(8) : null,
        onOpenFile: openFile,
        onPathChanged: pathChanged,
        onOpenTracker: work.actions.openTracker,
        onDeleteSpace: places.deleteSpace,
      }}
      vault={{
        globalRoot,
        archivedSpaces,
        onRenameSpace: places.renameSpace,
        onArchiveSpace: places.archiveSpace,
        onRestoreSpace: places.restoreSpace,
        onVaultImported: vaultImported,
        showThreads,
        threads,
        activeThread: oneChat ? null : chat.activeThread,
        onOpenThread: openThread,
        onNewChat: newChat,
      }}
      width={layout.sidebar}
      collapsed={layout.collapsed}
      onResize={resizeSidebar}
      transitionClass={spaceTransition}
    >
      <WorkTabs
        editors={work.state.editors}
        draftFiles={work.state.draftFiles}
        trackers={work.state.trackers}
        terminals={work.state.terminals}
        browserOpen={work.state.browserOpen}
        active={work.state.active}
        spaces={places.ordered}
        activeSpace={activeSpace?.slug ?? null}
        conflictPaths={work.conflictPaths}
        overlayActive={overlayActive}
        onActivate={work.actions.activateTab}
        onCloseEditor={work.actions.closeEditor}
        onCloseDraftFile={work.actions.closeDraft}
        onCommitDraftFile={work.actions.commitDraft}
        onOpenTrackerSurface={work.actions.openTracker}
        onCloseTracker={work.actions.closeTracker}
        onCloseTerminal={work.actions.closeTerminal}
        onCloseBrowser={work.actions.closeBrowser}
        onNewFile={newFile}
        onNewTerminal={newTerminal}
        onOpenBrowserTab={openBrowserTab}
        onNavigate={openFile}
        onQuote={quoteIntoChat}
        onOpenUrl={openLink}
        onEditorConflict={work.actions.editorConflict}
        onTavolenPrompt={work.actions.promptAssistant}
      />
    </WorkspaceSidebar>
  );
}
