import { useCallback, useEffect, useRef, useState } from "react";
import type { SpaceRecord as Space } from "../bridge/coreMethods";
import { initialise, sendRequest } from "../bridge/requests";
import { EscalationsView } from "../approvals/EscalationsView";
import { ConversationDialog } from "../chat/ConversationDialog";
import { setRouterAgentSource } from "../chat/turnRouter";
import { agentStore } from "../stores/agentStore";
import { useApprovals } from "../stores/approvalsStore";
import { WidgetsOverlay } from "../widgets/WidgetsOverlay";
import { effectiveTheme } from "../theme/themes";
import { readLegacyThreadsList, readOneChatMode } from "./layout";
import { HomeView } from "../home/HomeView";
import { SpaceSwitchErrorBanner } from "../places/SpaceSwitchErrorBanner";
import { ViewSidebar } from "../places/ViewSidebar";
import { ColumnSplitter } from "../ui/ColumnSplitter";
import { useWorkArea } from "../workarea/useWorkArea";
import { useModalWatch } from "./useModalWatch";
import { usePlaces } from "../places/usePlaces";
import { useSpaceTransition } from "../places/useSpaceTransition";
import type { SpacesNavigation } from "../places/sidebarTypes";
import { reviewCount as countReview, useTaskList } from "../stores/taskList";
import { TitleBar } from "./TitleBar";
import { useRootOverlays } from "./RootOverlays";
import { OnboardingFlow } from "../onboarding/OnboardingFlow";
import { ReviewView } from "../review/ReviewView";
import { ChatColumn } from "./ChatColumn";
import { WorkspaceView } from "./WorkspaceView";
import { useAppPainted } from "./useAppPainted";
import { useAppShortcuts } from "./useAppShortcuts";
import { useChatTargets } from "./useChatTargets";
import { useLayout } from "./useLayout";
import { useLinkOpener } from "./useLinkOpener";
import { useOnboarding } from "./useOnboarding";
import { useSpaceList } from "./useSpaceList";
import { applyTheme, useAppliedTheme, useGlobalTheme } from "./useTheme";
import { useThreadList } from "./useThreadList";
import { useUserProfile } from "./useUserProfile";

setRouterAgentSource(() => agentStore.getState().agents);

type View = "home" | "workspace" | "escalation" | "review";

function activeSpaceOf(spaces: Space[]): Space | undefined {
  return spaces.find((s) => s.active) ?? spaces[0];
}

// The page's root: composes the views, the sidebars, the chat panel and the
// overlays from the hooks that each keep one part of the state.
export function AppRoot() {
  const booted = useRef(false);
  if (!booted.current) {
    // The shell's handshake goes first, before any view or store asks the core.
    booted.current = true;
    initialise().catch((error) => console.error("initialize failed:", error));
  }
  const [view, setView] = useState<View>("home");
  const showWorkspace = useCallback(() => setView("workspace"), []);
  const [globalTheme, setTheme, applyGlobalTheme] = useGlobalTheme();
  const onboarding = useOnboarding();
  const { userName, globalRoot } = useUserProfile();
  const { spaces, archivedSpaces, spacesLoaded, reloadSpaces } = useSpaceList();
  const { threads, titles, reloadThreads } = useThreadList();
  const [layout, layoutControls] = useLayout();
  const { toggleChat, toggleSidebar, expandChat, resizeSidebar, resizeChat } = layoutControls;
  const oneChat = useRef(readOneChatMode()).current;
  const showThreads = useRef(!oneChat || readLegacyThreadsList()).current;
  const chat = useChatTargets({ oneChat, titles, reloadThreads, showWorkspace, expandChat });
  const { openThread, newChat, quoteIntoChat } = chat;
  const [newSpaceOpen, setNewSpaceOpen] = useState(false);
  const [workspaceKey, setWorkspaceKey] = useState(0);
  useAppPainted();

  // The approvals store starts with the page: the escalation count of the
  // navigation and the approval cards read it.
  const { count: escalationCount } = useApprovals();
  const { agents: taskAgents } = useTaskList(50);

  const places = usePlaces({
    spaces,
    reloadSpaces,
    newSpaceOpen,
    onNewSpace: () => setNewSpaceOpen(true),
    confirmLeaveNewSpace: () => window.confirm("Leave this new space? Your changes will be discarded."),
    closeNewSpace: () => setNewSpaceOpen(false),
    onActivated: (space) => applyTheme(globalTheme, space.theme),
    onSwitching: showWorkspace,
  });
  const activeSpace = spaces.find((s) => s.slug === places.activeSlug) ?? activeSpaceOf(spaces);
  const spaceTransition = useSpaceTransition(activeSpace?.slug ?? null);
  useAppliedTheme(globalTheme, spacesLoaded, activeSpace?.theme);
  const work = useWorkArea({
    activeSpace: activeSpace ? { slug: activeSpace.slug, path: activeSpace.path } : undefined,
    spacePaths: spaces.map((s) => s.path),
    globalRoot,
    showWorkspace,
    expandChat,
    confirm: (text) => window.confirm(text),
  });
  const { openFile, openBrowserTab, newFile, newTerminal } = work.actions;
  const openLink = useLinkOpener({
    openThread,
    openFile,
    openBrowserTab,
    baseFolder: activeSpace?.path || globalRoot,
  });

  const vaultImported = useCallback(() => {
    setWorkspaceKey((k) => k + 1);
    reloadSpaces();
  }, [reloadSpaces]);

  // Leaving the new-space page by the navigation asks first.
  const leaveTo = (next: View) => () => places.leaveNewSpace() && setView(next);
  const nav: SpacesNavigation = {
    spaces: places.listed,
    activeSlug: activeSpace?.slug ?? null,
    escalationCount,
    reviewCount: countReview(taskAgents),
    onOpenSpace: places.openSpace,
    onReorderSpaces: places.reorderSpaces,
    onNewSpace: () => setNewSpaceOpen(true),
    onOpenHome: leaveTo("home"),
    onOpenEscalations: leaveTo("escalation"),
    onOpenReview: leaveTo("review"),
    onOpenSettings: () => overlays.show("settings"),
  };

  const overlays = useRootOverlays({
    oneChat,
    showThreads,
    spaces,
    activeSpace,
    globalRoot,
    threads,
    chatCollapsed: layout.chatCollapsed,
    sidebarLeft: layout.collapsed ? 58 : layout.sidebar,
    setView,
    newChat,
    toggleChat,
    expandChat,
    setTheme,
    applyTheme: applyGlobalTheme,
    applySpaceTheme: (space) =>
      document.documentElement.setAttribute("data-theme", effectiveTheme(globalTheme, space.theme)),
    reloadSpaces,
    openThread: (threadId, title) => openThread(threadId, title),
    openFile,
    newFile,
    newTerminal,
    openBrowser: () => openBrowserTab(),
    editSpaceProfile: () => {
      const path = activeSpace?.path;
      if (!path) return;
      sendRequest("fs/stat", { path: path + "/space.md" }).then(
        () => openFile(path + "/space.md"),
        () => openFile(path + "/overview.md"),
      );
    },
    jumpStream: chat.jumpStream,
    quoteIntoChat,
    runOnboarding: onboarding.run,
    newSpaceOpen,
    openNewSpace: () => setNewSpaceOpen(true),
    closeNewSpace: () => setNewSpaceOpen(false),
    enterCreatedSpace: places.enterCreatedSpace,
  });

  const { anyOpenRef: overlayUp, show: showOverlay, onAuthStatus } = overlays;
  useEffect(() => {
    let live = true;
    sendRequest("auth/status").then(
      (r) => live && onAuthStatus(r),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [onAuthStatus]);
  const modalUp = useModalWatch();
  const overlayActive = overlays.anyOpen || modalUp;
  const workRef = useRef(work);
  workRef.current = work;
  const onboardingUpRef = onboarding.upRef;
  useAppShortcuts({
    inWorkspace: view === "workspace",
    blocked: useCallback(() => overlayUp.current || onboardingUpRef.current, [overlayUp, onboardingUpRef]),
    work: workRef,
    newChat,
    toggleChat,
    toggleSidebar,
    showPalette: useCallback(() => showOverlay("palette"), [showOverlay]),
    showQuickOpen: useCallback(() => showOverlay("quickOpen"), [showOverlay]),
    showSettings: useCallback(() => showOverlay("settings"), [showOverlay]),
  });

  if (onboarding.up)
    return (
      <div className="tavolenx">
        <OnboardingFlow onDone={onboarding.done} onImported={vaultImported} />
        {overlays.element}
      </div>
    );
  return (
    <div className="tavolenx">
      <TitleBar
        view={view}
        onOpenPalette={() => overlays.show("palette")}
        sidebarCollapsed={layout.collapsed}
        onToggleSidebar={toggleSidebar}
        chatCollapsed={layout.chatCollapsed}
        onToggleChat={toggleChat}
      />
      <div className="vq-row">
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
            <WorkspaceView
              workspaceKey={workspaceKey}
              nav={nav}
              work={work}
              places={places}
              activeSpace={activeSpace}
              globalRoot={globalRoot}
              archivedSpaces={archivedSpaces}
              threads={threads}
              showThreads={showThreads}
              oneChat={oneChat}
              chat={chat}
              layout={layout}
              resizeSidebar={resizeSidebar}
              spaceTransition={spaceTransition}
              overlayActive={overlayActive}
              vaultImported={vaultImported}
              openLink={openLink}
            />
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
                    onOpenThread={openThread}
                    onOpenSettings={() => overlays.show("settings")}
                    onOpenUrl={openLink}
                  />
                )}
              </div>
            </div>
          )}
        </main>
        {layout.chatCollapsed ? null : <ColumnSplitter onDrag={resizeChat} />}
        <ChatColumn
          oneChat={oneChat}
          collapsed={layout.chatCollapsed}
          width={layout.chat}
          userName={userName}
          chat={chat}
          handoff={work.handoff}
          onOpenUrl={openLink}
          onOpenSettings={() => overlays.show("settings")}
        />
      </div>
      <WidgetsOverlay launcher={false} />
      <SpaceSwitchErrorBanner text={places.switchError} onDismiss={places.dismissSwitchError} />
      {chat.dialog ? (
        <ConversationDialog
          threadId={chat.dialog.threadId}
          title={chat.dialog.title}
          open={chat.dialog.open}
          onClose={chat.closeDialog}
          userName={userName}
          onOpenUrl={openLink}
        />
      ) : null}
      {overlays.element}
    </div>
  );
}
