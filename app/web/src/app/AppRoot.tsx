import { useCallback, useEffect, useRef, useState } from "react";
import { emit } from "../bridge/framework";
import type { SpaceRecord as Space, ThreadSummary } from "../bridge/coreMethods";
import { initialise, onNotification, sendRequest } from "../bridge/requests";
import { EscalationsView } from "../approvals/EscalationsView";
import { ConversationDialog } from "../chat/ConversationDialog";
import { StreamChat } from "../chat/StreamChat";
import { ThreadChat } from "../chat/ThreadChat";
import { requestFreshStart } from "../chat/freshStart";
import { setRouterAgentSource } from "../chat/turnRouter";
import { editorChordCommand, focusKeepsPaletteKey, matchShortcut } from "../shortcuts/shortcuts";
import { agentStore } from "../stores/agentStore";
import { useApprovals } from "../stores/approvalsStore";
import { isRootAgentId, parseAgentLabel } from "../stores/agents";
import { WidgetsOverlay } from "../widgets/WidgetsOverlay";
import { effectiveTheme, normalizeTheme, type ThemeName } from "../theme/themes";
import {
  readLayout,
  readLegacyThreadsList,
  readOneChatMode,
  writeLayout,
  userNameFrom,
  sidebarWidthAt,
  chatWidthAt,
  type LayoutRecord,
} from "./layout";
import { HomeView } from "../home/HomeView";
import { SpaceSwitchErrorBanner } from "../places/SpaceSwitchErrorBanner";
import { ViewSidebar } from "../places/ViewSidebar";
import { WorkspaceSidebar } from "../places/WorkspaceSidebar";
import { ColumnSplitter } from "../ui/ColumnSplitter";
import { WorkTabs } from "../workarea/WorkTabs";
import { useWorkArea } from "../workarea/useWorkArea";
import { kindOf } from "../workarea/tabKeys";
import { useModalWatch } from "./useModalWatch";
import { usePlaces } from "../places/usePlaces";
import { useSpaceTransition } from "../places/useSpaceTransition";
import type { SpacesNavigation } from "../places/sidebarTypes";
import { reviewCount as countReview, useTaskList } from "../stores/taskList";
import { classifyLink } from "./openLink";
import { TitleBar } from "./TitleBar";
import { useRootOverlays } from "./RootOverlays";
import type { StreamJump } from "../chat/streamJump";
import { OnboardingFlow } from "../onboarding/OnboardingFlow";
import { ReviewView } from "../review/ReviewView";
import { useWebviewSuspend } from "./webviewSuspend";

setRouterAgentSource(() => agentStore.getState().agents);

type View = "home" | "workspace" | "escalation" | "review";

function activeSpaceOf(spaces: Space[]): Space | undefined {
  return spaces.find((s) => s.active) ?? spaces[0];
}

export function AppRoot() {
  const [view, setView] = useState<View>("home");
  const [globalTheme, setGlobalTheme] = useState<ThemeName | null>(null);
  const [spaces, setSpaces] = useState<Space[]>([]);
  const [archivedSpaces, setArchivedSpaces] = useState<Space[]>([]);
  const [globalRoot, setGlobalRoot] = useState("");
  const [workspaceKey, setWorkspaceKey] = useState(0);
  const [spacesLoaded, setSpacesLoaded] = useState(false);
  const [threads, setThreads] = useState<ThreadSummary[]>([]);
  const [streamJump, setStreamJump] = useState<StreamJump | undefined>(undefined);
  const [streamSeed, setStreamSeed] = useState<{ text: string; nonce: number } | undefined>(undefined);
  const oneChat = useRef(readOneChatMode()).current;
  const showThreads = useRef(!oneChat || readLegacyThreadsList()).current;
  // Per-thread mode: the thread the chat panel shows, and a quote for its composer.
  const [activeThread, setActiveThread] = useState<string | null>(null);
  const [quote, setQuote] = useState<string | undefined>(undefined);
  const [newSpaceOpen, setNewSpaceOpen] = useState(false);
  const titles = useRef(new Map<string, string>());
  const [userName, setUserName] = useState("");
  const [layout, setLayout] = useState<LayoutRecord>(readLayout);
  const [dialog, setDialog] = useState<{ threadId: string; title: string; open: boolean } | null>(null);
  // Undetermined (null) until the configuration answers.
  const [onboarding, setOnboarding] = useState<boolean | null>(null);
  const onboardingUp = onboarding === true;
  useWebviewSuspend(onboardingUp);
  const onboardingRef = useRef(onboardingUp);
  onboardingRef.current = onboardingUp;
  const mounted = useRef(true);
  const spacesGeneration = useRef(0);
  const activated = useRef(new Set<string>());
  const booted = useRef(false);
  if (!booted.current) {
    // The shell's handshake goes first, before any view or store asks the core.
    booted.current = true;
    initialise().catch((error) => console.error("initialize failed:", error));
  }

  // The approvals store starts with the page: the escalation count of the
  // navigation and the approval cards read it.
  const { count: escalationCount } = useApprovals();
  const { agents: taskAgents } = useTaskList(50);

  const reloadSpaces = useCallback(() => {
    const generation = ++spacesGeneration.current;
    sendRequest("spaces/list").then(
      (r) => {
        if (!mounted.current || generation !== spacesGeneration.current) return;
        const items = Array.isArray(r?.items) ? r.items : [];
        setSpaces(items.filter((s) => s.status !== "archived"));
        setArchivedSpaces(items.filter((s) => s.status === "archived"));
        setSpacesLoaded(true);
      },
      () => {
        if (!mounted.current || generation !== spacesGeneration.current) return;
        setSpaces([]);
        setArchivedSpaces([]);
        setSpacesLoaded(true);
      },
    );
  }, []);

  const reloadThreads = useCallback(() => {
    sendRequest("thread/list", { limit: 40 }).then(
      (r) => {
        if (!mounted.current) return;
        const list = r?.threads ?? [];
        for (const t of list) if (t.title && t.title.trim()) titles.current.set(t.threadId, t.title.trim());
        setThreads(list);
      },
      () => mounted.current && setThreads([]),
    );
  }, []);

  // Boot: every request at once; each answer sets only its own state.
  useEffect(() => {
    mounted.current = true;
    sendRequest("config/get", { key: "theme" }).then(
      (r) => mounted.current && setGlobalTheme(normalizeTheme(r?.value)),
      () => mounted.current && setGlobalTheme("sand"),
    );
    sendRequest("config/get", { key: "onboarding_done" }).then(
      (r) => mounted.current && setOnboarding(r?.value !== "true"),
      () => mounted.current && setOnboarding(false),
    );
    sendRequest("auth/status").then(
      (r) => mounted.current && overlays.onAuthStatus(r),
      () => {},
    );
    sendRequest("workspace/scopes").then(
      (r) => mounted.current && typeof r?.global === "string" && setGlobalRoot(r.global),
      () => {},
    );
    sendRequest("identity/get").then(
      (r) => mounted.current && setUserName(userNameFrom(r?.identity)),
      () => {},
    );
    reloadSpaces();
    reloadThreads();
    return () => {
      mounted.current = false;
    };
    // The boot runs once; the key prompt's answer handler never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadSpaces, reloadThreads]);

  // Auto-activation: with no active space, the first one is activated once.
  useEffect(() => {
    if (!spacesLoaded || spaces.length === 0 || spaces.some((s) => s.active)) return;
    const first = spaces[0];
    if (activated.current.has(first.slug)) return;
    activated.current.add(first.slug);
    sendRequest("spaces/activate", { slug: first.slug }).then(reloadSpaces, reloadSpaces);
  }, [spaces, spacesLoaded, reloadSpaces]);

  const places = usePlaces({
    spaces,
    reloadSpaces,
    newSpaceOpen,
    onNewSpace: () => setNewSpaceOpen(true),
    confirmLeaveNewSpace: () => window.confirm("Leave this new space? Your changes will be discarded."),
    closeNewSpace: () => setNewSpaceOpen(false),
    onActivated: (space) =>
      globalTheme !== null &&
      document.documentElement.setAttribute("data-theme", effectiveTheme(globalTheme, space.theme)),
    onSwitching: () => setView("workspace"),
  });
  const activeSpace = spaces.find((s) => s.slug === places.activeSlug) ?? activeSpaceOf(spaces);
  const spaceTransition = useSpaceTransition(activeSpace?.slug ?? null);
  const work = useWorkArea({
    activeSpace: activeSpace ? { slug: activeSpace.slug, path: activeSpace.path } : undefined,
    spacePaths: spaces.map((s) => s.path),
    globalRoot,
    showWorkspace: () => setView("workspace"),
    expandChat: () => setLayout((l) => ({ ...l, chatCollapsed: false })),
    confirm: (text) => window.confirm(text),
  });
  const { openFile, pathChanged, openBrowserTab, newFile, newTerminal } = work.actions;
  useEffect(() => {
    if (globalTheme === null || !spacesLoaded) return;
    document.documentElement.setAttribute("data-theme", effectiveTheme(globalTheme, activeSpace?.theme));
  }, [globalTheme, spacesLoaded, activeSpace?.theme]);

  // "app-painted": two animation frames after the first render.
  useEffect(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => void emit("app-painted").catch(() => {}));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, []);

  useEffect(() => writeLayout(layout), [layout]);

  useEffect(
    () =>
      onNotification((n) => {
        if (n.method === "thread/titled") reloadThreads();
        else if (n.method === "turn/event" && n.params?.event?.kind === "completed") {
          const agentId = n.params.agentId;
          if (agentId === undefined || agentId === null || isRootAgentId(agentId)) reloadThreads();
        }
      }),
    [reloadThreads],
  );

  const openThread = useCallback(
    (threadId: string, title?: string) => {
      const name = title?.trim() || titles.current.get(threadId) || "";
      if (name) titles.current.set(threadId, name);
      if (oneChat) {
        setDialog({ threadId, title: name, open: true });
        return;
      }
      setView("workspace");
      setActiveThread(threadId);
    },
    [oneChat],
  );
  const threadChange = useCallback(
    (threadId: string | null) => {
      setActiveThread(threadId);
      if (threadId !== null) reloadThreads();
    },
    [reloadThreads],
  );

  const openLink = useCallback(
    (href: string) => {
      const target = classifyLink(href);
      if (target.kind === "agent") {
        const agent = agentStore.getState().agents?.find((a) => a.agentId === target.agentId);
        if (agent) openThread(agent.threadId, parseAgentLabel(agent.label).label);
        else if (target.threadId) openThread(target.threadId);
      } else if (target.kind === "thread") {
        openThread(target.threadId);
      } else if (target.kind === "file") {
        openFile(target.path);
      } else if (target.kind === "web") {
        openBrowserTab(target.url);
      } else if (target.kind === "path") {
        const base = activeSpace?.path || globalRoot;
        if (!target.relative) openFile(target.path);
        else if (base) openFile(base.replace(/\/+$/, "") + "/" + target.path);
      }
    },
    [openThread, openFile, openBrowserTab, activeSpace?.path, globalRoot],
  );

  const vaultImported = useCallback(() => {
    setWorkspaceKey((k) => k + 1);
    reloadSpaces();
  }, [reloadSpaces]);

  // Either way the workspace shows, with the chat where the new conversation starts.
  const newChat = useCallback(() => {
    setView("workspace");
    if (oneChat) requestFreshStart();
    else setActiveThread(null);
  }, [oneChat]);
  const toggleChat = useCallback(() => setLayout((l) => ({ ...l, chatCollapsed: !l.chatCollapsed })), []);
  const toggleSidebar = useCallback(() => setLayout((l) => ({ ...l, collapsed: !l.collapsed })), []);
  const setTheme = useCallback((theme: ThemeName) => {
    setGlobalTheme(theme);
    sendRequest("config/set", { key: "theme", value: theme }).catch(() => {});
  }, []);
  const quoteIntoChat = useCallback(
    (text: string) => {
      setView("workspace");
      setLayout((l) => ({ ...l, chatCollapsed: false }));
      if (oneChat) setStreamSeed({ text, nonce: Date.now() });
      else setQuote(text);
    },
    [oneChat],
  );
  const resizeSidebar = useCallback((x: number) => setLayout((l) => ({ ...l, sidebar: sidebarWidthAt(x) })), []);
  const resizeChat = useCallback(
    (x: number) => setLayout((l) => ({ ...l, chat: chatWidthAt(window.innerWidth, x) })),
    [],
  );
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
    expandChat: () => setLayout((l) => ({ ...l, chatCollapsed: false })),
    setTheme,
    applyTheme: setGlobalTheme,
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
    jumpStream: (jump) => {
      setLayout((l) => ({ ...l, chatCollapsed: false }));
      setStreamJump(jump);
    },
    quoteIntoChat,
    runOnboarding: () => setOnboarding(true),
    newSpaceOpen,
    openNewSpace: () => setNewSpaceOpen(true),
    closeNewSpace: () => setNewSpaceOpen(false),
    enterCreatedSpace: places.enterCreatedSpace,
  });

  const { anyOpenRef: overlayUp, show: showOverlay } = overlays;
  const modalUp = useModalWatch();
  const overlayActive = overlays.anyOpen || modalUp;
  const workRef = useRef(work);
  workRef.current = work;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || overlayUp.current || onboardingRef.current) return;
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "k" && !event.altKey && !event.shiftKey) {
        const focus = (event.target instanceof Element ? event.target : null) ?? document.activeElement;
        if (focus && focusKeepsPaletteKey(focus, event.metaKey)) return;
        event.preventDefault();
        showOverlay("palette");
        return;
      }
      const id = matchShortcut(event);
      if (id === undefined) return;
      // Inside the document editor its own chords win.
      const focus = event.target instanceof Element ? event.target : document.activeElement;
      const chord = {
        key: event.key,
        meta: event.metaKey || event.ctrlKey,
        ctrl: event.metaKey && event.ctrlKey,
        alt: event.altKey,
        shift: event.shiftKey,
      };
      if (focus?.closest(".vq-editor-page") && editorChordCommand(chord)) return;
      const { state: tabs, open, actions } = workRef.current;
      const currentTab = tabs.active !== null && open.includes(tabs.active) ? tabs.active : (open[0] ?? null);
      const currentKind = currentTab === null ? "chat" : kindOf(currentTab);
      const tabAction = (): boolean => {
        if (view !== "workspace") return false;
        if (id === "newTab") {
          if (currentKind === "editor" || currentKind === "tracker") actions.newFile();
          else if (currentKind === "terminal") actions.newTerminal();
          else if (currentKind === "browser") actions.openBrowserTab();
          else newChat();
          return true;
        }
        if (currentTab === null) return false;
        if (currentTab.startsWith("editor:")) actions.closeEditor(currentTab.slice(7));
        else if (currentTab.startsWith("draft-file:")) actions.closeDraft(currentTab.slice(11));
        else if (currentTab.startsWith("tracker:")) actions.closeTracker(currentTab.slice(8));
        else if (currentTab.startsWith("terminal:")) actions.closeTerminal(Number(currentTab.slice(9)));
        else actions.closeBrowser();
        return true;
      };
      const handled =
        id === "newTab" || id === "closeTab"
          ? tabAction()
          : id === "newFile"
            ? (actions.newFile(), true)
            : id === "newChat"
              ? (newChat(), true)
              : id === "toggleChat"
                ? (toggleChat(), true)
                : id === "quickOpen"
                  ? (showOverlay("quickOpen"), true)
                  : id === "openSettings"
                    ? (showOverlay("settings"), true)
                    : id === "toggleSidebar" && view === "workspace"
                      ? (toggleSidebar(), true)
                      : false;
      if (handled) event.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [newChat, toggleChat, toggleSidebar, view, overlayUp, showOverlay]);

  const chatWidth = layout.chatCollapsed ? 0 : layout.chat;
  if (onboardingUp)
    return (
      <div className="tavolenx">
        <OnboardingFlow onDone={() => setOnboarding(false)} onImported={vaultImported} />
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
                activeThread: oneChat ? null : activeThread,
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
        <aside className="vq-chat" style={{ width: chatWidth }} aria-hidden={layout.chatCollapsed}>
          <div className="vq-chat__column" style={{ width: layout.chat }}>
            <div className="vq-chat__header">
              <span className="vq-badge">T</span>
              <span className="vq-chat__title">Tavolen</span>
              <span className="vq-titlebar__spacer" />
              {oneChat ? (
                <button
                  className="vq-button"
                  aria-label="Start fresh"
                  title="Start fresh — clears the chat and begins with no past context (nothing is deleted)"
                  onClick={requestFreshStart}
                >
                  Start fresh
                </button>
              ) : null}
            </div>
            {oneChat ? (
              <StreamChat
                active={!layout.chatCollapsed}
                userName={userName}
                onOpenUrl={openLink}
                onOpenThread={openThread}
                onOpenSettings={() => overlays.show("settings")}
                seed={streamSeed}
                handoff={work.handoff}
                jump={streamJump}
                onJumpFallback={(threadId) => openThread(threadId)}
              />
            ) : (
              <ThreadChat
                active={!layout.chatCollapsed}
                userName={userName}
                onOpenUrl={openLink}
                onOpenSettings={() => overlays.show("settings")}
                initialThreadId={activeThread}
                onThreadChange={threadChange}
                quote={quote}
                onQuoteConsumed={() => setQuote(undefined)}
                tavolenPrompt={work.handoff}
              />
            )}
          </div>
        </aside>
      </div>
      <WidgetsOverlay launcher={false} />
      <SpaceSwitchErrorBanner text={places.switchError} onDismiss={places.dismissSwitchError} />
      {dialog ? (
        <ConversationDialog
          threadId={dialog.threadId}
          title={dialog.title}
          open={dialog.open}
          onClose={() => setDialog(null)}
          userName={userName}
          onOpenUrl={openLink}
        />
      ) : null}
      {overlays.element}
    </div>
  );
}
