import { useCallback, useEffect, useRef, useState } from "react";
import type { SpaceRecord as Space } from "../bridge/coreMethods";
import { initialise, sendRequest } from "../bridge/requests";
import { ConversationDialog } from "../chat/ConversationDialog";
import { setRouterAgentSource } from "../chat/turnRouter";
import { agentStore } from "../stores/agentStore";
import { useApprovals } from "../stores/approvalsStore";
import { WidgetsOverlay } from "../widgets/WidgetsOverlay";
import { effectiveTheme } from "../theme/themes";
import { readLegacyThreadsList, readOneChatMode } from "./layout";
import { SpaceSwitchErrorBanner } from "../places/SpaceSwitchErrorBanner";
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
import { ChatColumn } from "./ChatColumn";
import { MainArea, type View } from "./MainArea";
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

function activeSpaceOf(spaces: Space[]): Space | undefined {
  return spaces.find((s) => s.active) ?? spaces[0];
}

// The shell's handshake goes first, before any view or store asks the core.
function useCoreHandshake(): void {
  const booted = useRef(false);
  if (booted.current) return;
  booted.current = true;
  initialise().catch((error) => console.error("initialize failed:", error));
}

// The page's own state: the view, the theme, the profile, the lists of
// spaces and threads, the columns' layout and where chats open.
function useRootState() {
  const [view, setView] = useState<View>("home");
  const showWorkspace = useCallback(() => setView("workspace"), []);
  const [globalTheme, setTheme, applyGlobalTheme] = useGlobalTheme();
  const onboarding = useOnboarding();
  const profile = useUserProfile();
  const spaceList = useSpaceList();
  const { threads, titles, reloadThreads } = useThreadList();
  const [layout, layoutControls] = useLayout();
  const oneChat = useRef(readOneChatMode()).current;
  const showThreads = useRef(!oneChat || readLegacyThreadsList()).current;
  const { expandChat } = layoutControls;
  const chat = useChatTargets({ oneChat, titles, reloadThreads, showWorkspace, expandChat });
  const [newSpaceOpen, setNewSpaceOpen] = useState(false);
  const [workspaceKey, setWorkspaceKey] = useState(0);
  const { reloadSpaces } = spaceList;
  const vaultImported = useCallback(() => {
    setWorkspaceKey((k) => k + 1);
    reloadSpaces();
  }, [reloadSpaces]);
  return {
    ...{ view, setView, showWorkspace, globalTheme, setTheme, applyGlobalTheme, onboarding, ...profile },
    ...{ ...spaceList, threads, layout, layoutControls, oneChat, showThreads, chat },
    ...{ newSpaceOpen, setNewSpaceOpen, workspaceKey, vaultImported },
  };
}

type RootState = ReturnType<typeof useRootState>;

// The active space and what depends on it: the places' switching, the theme,
// the work area and where links open.
function useSpaceWork(root: RootState) {
  const { spaces, reloadSpaces, globalTheme, globalRoot, showWorkspace, setNewSpaceOpen } = root;
  const places = usePlaces({
    spaces,
    reloadSpaces,
    newSpaceOpen: root.newSpaceOpen,
    onNewSpace: () => setNewSpaceOpen(true),
    confirmLeaveNewSpace: () => window.confirm("Leave this new space? Your changes will be discarded."),
    closeNewSpace: () => setNewSpaceOpen(false),
    onActivated: (space) => applyTheme(globalTheme, space.theme),
    onSwitching: showWorkspace,
  });
  const activeSpace = spaces.find((s) => s.slug === places.activeSlug) ?? activeSpaceOf(spaces);
  const spaceTransition = useSpaceTransition(activeSpace?.slug ?? null);
  useAppliedTheme(globalTheme, root.spacesLoaded, activeSpace?.theme);
  const work = useWorkArea({
    activeSpace: activeSpace ? { slug: activeSpace.slug, path: activeSpace.path } : undefined,
    spacePaths: spaces.map((s) => s.path),
    globalRoot,
    showWorkspace,
    expandChat: root.layoutControls.expandChat,
    confirm: (text) => window.confirm(text),
  });
  const { openFile, openBrowserTab } = work.actions;
  const openLink = useLinkOpener({
    openThread: root.chat.openThread,
    openFile,
    openBrowserTab,
    baseFolder: activeSpace?.path || globalRoot,
  });
  return { places, activeSpace, spaceTransition, work, openLink };
}

type SpaceWork = ReturnType<typeof useSpaceWork>;

// The space's profile page: space.md, or the overview of a space without one.
function editSpaceProfile(activeSpace: Space | undefined, openFile: (path: string) => void): void {
  const path = activeSpace?.path;
  if (!path) return;
  sendRequest("fs/stat", { path: path + "/space.md" }).then(
    () => openFile(path + "/space.md"),
    () => openFile(path + "/overview.md"),
  );
}

// The counts the navigation shows. The approvals store starts with the page:
// the escalation count of the navigation and the approval cards read it.
function useNavigationCounts() {
  const { count: escalationCount } = useApprovals();
  const { agents: taskAgents } = useTaskList(50);
  return { escalationCount, reviewCount: countReview(taskAgents) };
}

// The sidebars' navigation; leaving the new-space page by it asks first.
function navigationOf(
  root: RootState,
  counts: ReturnType<typeof useNavigationCounts>,
  { places, activeSpace }: SpaceWork,
  showSettings: () => void,
): SpacesNavigation {
  const leaveTo = (next: View) => () => places.leaveNewSpace() && root.setView(next);
  return {
    spaces: places.listed,
    activeSlug: activeSpace?.slug ?? null,
    ...counts,
    onOpenSpace: places.openSpace,
    onReorderSpaces: places.reorderSpaces,
    onNewSpace: () => root.setNewSpaceOpen(true),
    onOpenHome: leaveTo("home"),
    onOpenEscalations: leaveTo("escalation"),
    onOpenReview: leaveTo("review"),
    onOpenSettings: showSettings,
  };
}

function useOverlays(root: RootState, { places, activeSpace, work }: SpaceWork) {
  const { layout, layoutControls, chat, globalTheme, setNewSpaceOpen } = root;
  const { openFile, openBrowserTab, newFile, newTerminal } = work.actions;
  return useRootOverlays({
    ...{ oneChat: root.oneChat, showThreads: root.showThreads, spaces: root.spaces, activeSpace },
    ...{ globalRoot: root.globalRoot, threads: root.threads, chatCollapsed: layout.chatCollapsed },
    sidebarLeft: layout.collapsed ? 58 : layout.sidebar,
    setView: root.setView,
    newChat: chat.newChat,
    toggleChat: layoutControls.toggleChat,
    expandChat: layoutControls.expandChat,
    setTheme: root.setTheme,
    applyTheme: root.applyGlobalTheme,
    applySpaceTheme: (space) =>
      document.documentElement.setAttribute("data-theme", effectiveTheme(globalTheme, space.theme)),
    reloadSpaces: root.reloadSpaces,
    openThread: (threadId, title) => chat.openThread(threadId, title),
    ...{ openFile, newFile, newTerminal, openBrowser: () => openBrowserTab() },
    editSpaceProfile: () => editSpaceProfile(activeSpace, openFile),
    jumpStream: chat.jumpStream,
    quoteIntoChat: chat.quoteIntoChat,
    runOnboarding: root.onboarding.run,
    newSpaceOpen: root.newSpaceOpen,
    openNewSpace: () => setNewSpaceOpen(true),
    closeNewSpace: () => setNewSpaceOpen(false),
    enterCreatedSpace: places.enterCreatedSpace,
  });
}

type Overlays = ReturnType<typeof useOverlays>;

// Boot: the answer of "auth/status" decides the key prompt.
function useAuthStatus(onAuthStatus: Overlays["onAuthStatus"]): void {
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
}

// The global shortcuts, inactive while an overlay or the onboarding flow is
// up; whether one is (a modal dialog counts).
function useRootShortcuts(root: RootState, work: SpaceWork["work"], overlays: Overlays): boolean {
  const { anyOpenRef: overlayUp, show: showOverlay } = overlays;
  const modalUp = useModalWatch();
  const workRef = useRef(work);
  workRef.current = work;
  const onboardingUpRef = root.onboarding.upRef;
  useAppShortcuts({
    inWorkspace: root.view === "workspace",
    blocked: useCallback(() => overlayUp.current || onboardingUpRef.current, [overlayUp, onboardingUpRef]),
    work: workRef,
    newChat: root.chat.newChat,
    toggleChat: root.layoutControls.toggleChat,
    toggleSidebar: root.layoutControls.toggleSidebar,
    showPalette: useCallback(() => showOverlay("palette"), [showOverlay]),
    showQuickOpen: useCallback(() => showOverlay("quickOpen"), [showOverlay]),
    showSettings: useCallback(() => showOverlay("settings"), [showOverlay]),
  });
  return overlays.anyOpen || modalUp;
}

// The page's root: composes the views, the sidebars, the chat panel and the
// overlays from the hooks that each keep one part of the state.
export function AppRoot() {
  useCoreHandshake();
  const root = useRootState();
  useAppPainted();
  const counts = useNavigationCounts();
  const spaceWork = useSpaceWork(root);
  const nav = navigationOf(root, counts, spaceWork, () => overlays.show("settings"));
  const overlays = useOverlays(root, spaceWork);
  useAuthStatus(overlays.onAuthStatus);
  const overlayActive = useRootShortcuts(root, spaceWork.work, overlays);
  const { layout, chat, userName, onboarding } = root;
  const { places, work, openLink } = spaceWork;
  const showSettings = () => overlays.show("settings");

  if (onboarding.up)
    return (
      <div className="tavolenx">
        <OnboardingFlow onDone={onboarding.done} onImported={root.vaultImported} />
        {overlays.element}
      </div>
    );
  return (
    <div className="tavolenx">
      <TitleBar
        view={root.view}
        onOpenPalette={() => overlays.show("palette")}
        sidebarCollapsed={layout.collapsed}
        onToggleSidebar={root.layoutControls.toggleSidebar}
        chatCollapsed={layout.chatCollapsed}
        onToggleChat={root.layoutControls.toggleChat}
      />
      <div className="vq-row">
        <MainArea
          view={root.view}
          nav={nav}
          userName={userName}
          spacesLoaded={root.spacesLoaded}
          layout={layout}
          workspace={{
            ...{ workspaceKey: root.workspaceKey, nav, work, places, activeSpace: spaceWork.activeSpace },
            ...{ globalRoot: root.globalRoot, archivedSpaces: root.archivedSpaces, threads: root.threads },
            ...{ showThreads: root.showThreads, oneChat: root.oneChat, chat, layout },
            ...{ resizeSidebar: root.layoutControls.resizeSidebar, spaceTransition: spaceWork.spaceTransition },
            ...{ overlayActive, vaultImported: root.vaultImported, openLink },
          }}
          openThread={chat.openThread}
          openSettings={showSettings}
          openLink={openLink}
        />
        {layout.chatCollapsed ? null : <ColumnSplitter onDrag={root.layoutControls.resizeChat} />}
        <ChatColumn
          oneChat={root.oneChat}
          collapsed={layout.chatCollapsed}
          width={layout.chat}
          userName={userName}
          chat={chat}
          handoff={work.handoff}
          onOpenUrl={openLink}
          onOpenSettings={showSettings}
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
