import { useCallback, useMemo, useRef, useState } from "react";
import type { ConversationHit, SpaceRecord, ThreadSummary } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import type { StreamJump } from "../chat/streamJump";
import { CommandPalette } from "../palette/CommandPalette";
import { buildPaletteCommands, type PaletteView } from "../palette/paletteCommands";
import { readRecallAnswers } from "../palette/recallFlag";
import { QuickOpen } from "../quickopen/QuickOpen";
import { ApiKeyPrompt } from "../settings/ApiKeyPrompt";
import { SettingsDialog } from "../settings/SettingsDialog";
import { NewSpacePage } from "../spaces/NewSpacePage";
import { SpaceSwitcher } from "../spaces/SpaceSwitcher";
import { OPEN_WIDGETS_MENU } from "../widgets/WidgetsOverlay";
import type { ThemeName } from "../theme/themes";
import { keyPromptNeeded } from "./keyPrompt";
import { useWebviewSuspend } from "./webviewSuspend";

// What the root hands its overlays.
export interface RootContext {
  oneChat: boolean;
  showThreads: boolean;
  spaces: SpaceRecord[];
  activeSpace: SpaceRecord | undefined;
  globalRoot: string;
  threads: ThreadSummary[];
  chatCollapsed: boolean;
  sidebarLeft: number;
  setView: (view: PaletteView) => void;
  newChat: () => void;
  toggleChat: () => void;
  expandChat: () => void;
  setTheme: (theme: ThemeName) => void; // makes it global and stores it
  applyTheme: (theme: ThemeName) => void; // makes it global only
  applySpaceTheme: (space: SpaceRecord) => void;
  reloadSpaces: () => void;
  openThread: (threadId: string, title?: string) => void;
  openFile: (path: string) => void;
  newFile: () => void;
  newTerminal: () => void;
  openBrowser: () => void;
  editSpaceProfile: () => void;
  jumpStream: (jump: StreamJump) => void;
  quoteIntoChat: (text: string) => void;
  runOnboarding: () => void;
  // The new-space page: whether it is open, opening and closing it, and the
  // switch into a space made there.
  newSpaceOpen: boolean;
  openNewSpace: () => void;
  closeNewSpace: () => void;
  enterCreatedSpace: (slug: string) => void;
}

// The new-space page stands apart from these: it covers only the work area,
// so the sidebars stay usable and settings may open above it.
type Overlay = "settings" | "palette" | "quickOpen" | "switcher";

const searchMessages = (query: string) =>
  sendRequest("search/messages", { query, limit: 8 }).then((r) => (Array.isArray(r?.results) ? r.results : []));
const recall = (query: string) => sendRequest("recall/query", { query });

// The root's overlays: settings, the palette, quick open, the space forms and
// the API-key prompt. While any is up the webview suspend counter is held and
// the global shortcuts stay inactive.
export function useRootOverlays(ctx: RootContext) {
  const [open, setOpen] = useState<Overlay | null>(null);
  const [keyPrompt, setKeyPrompt] = useState(false);
  const keyPromptDone = useRef(false);
  const recallOn = useMemo(() => readRecallAnswers(ctx.oneChat), [ctx.oneChat]);
  const anyOpen = open !== null || ctx.newSpaceOpen || keyPrompt;
  useWebviewSuspend(anyOpen);
  const anyOpenRef = useRef(anyOpen);
  anyOpenRef.current = anyOpen;

  const close = useCallback(() => setOpen(null), []);
  const show = useCallback((overlay: Overlay) => setOpen(overlay), []);
  const showNewSpace = () => {
    setOpen(null);
    ctx.openNewSpace();
  };

  // Boot: the answer of "auth/status" decides the key prompt, once per page.
  const onAuthStatus = useCallback((status: Parameters<typeof keyPromptNeeded>[0]) => {
    if (!keyPromptDone.current && keyPromptNeeded(status)) setKeyPrompt(true);
  }, []);

  const activate = useCallback(
    async (space: SpaceRecord) => {
      await sendRequest("spaces/activate", { slug: space.slug });
      ctx.applySpaceTheme(space);
      ctx.reloadSpaces();
    },
    [ctx],
  );

  const commands = buildPaletteCommands({
    oneChat: ctx.oneChat,
    chatCollapsed: ctx.chatCollapsed,
    spaces: ctx.spaces,
    threads: ctx.showThreads ? ctx.threads : null,
    setView: ctx.setView,
    newChat: ctx.newChat,
    openSpaceSwitcher: () => show("switcher"),
    openNewSpace: showNewSpace,
    newFile: ctx.newFile,
    newTerminal: ctx.newTerminal,
    openBrowser: ctx.openBrowser,
    toggleChat: ctx.toggleChat,
    openSettings: () => show("settings"),
    openWidgets: () => window.dispatchEvent(new Event(OPEN_WIDGETS_MENU)),
    setTheme: ctx.setTheme,
    activateSpace: (space) => void activate(space).catch(() => {}),
    openThread: ctx.openThread,
  });

  const space = ctx.activeSpace;
  const element = (
    <>
      {open === "settings" ? (
        <SettingsDialog
          onClose={close}
          onThemeChange={ctx.applyTheme}
          spaceTheme={space?.theme}
          onRunOnboarding={() => {
            close();
            ctx.runOnboarding();
          }}
          onAsk={(text) => {
            close();
            ctx.quoteIntoChat(text);
          }}
        />
      ) : null}
      <CommandPalette
        open={open === "palette"}
        onClose={close}
        commands={commands}
        searchMessages={searchMessages}
        onOpenThread={(threadId) => ctx.openThread(threadId)}
        onOpenHit={
          ctx.oneChat
            ? (hit: ConversationHit) =>
                ctx.jumpStream({ threadId: hit.threadId, turnIndex: hit.turnIndex, nonce: Date.now() })
            : undefined
        }
        recall={recallOn ? recall : undefined}
        editFact={recallOn ? (params) => sendRequest("recall/factEdit", params) : undefined}
        onOpenSource={recallOn && ctx.oneChat ? (seq) => ctx.jumpStream({ seq, nonce: Date.now() }) : undefined}
        onAsk={recallOn ? ctx.quoteIntoChat : undefined}
      />
      <QuickOpen
        open={open === "quickOpen"}
        root={space?.path || ctx.globalRoot}
        scopeLabel={space?.path ? "Files in " + (space.name || "Untitled space") : "Files in Vault"}
        onClose={close}
        onOpenFile={ctx.openFile}
      />
      <SpaceSwitcher
        open={open === "switcher"}
        onClose={close}
        spaces={ctx.spaces}
        activeSlug={space?.slug ?? null}
        activate={activate}
        onNewSpace={showNewSpace}
        onEditProfile={() => {
          close();
          ctx.editSpaceProfile();
        }}
      />
      <NewSpacePage
        open={ctx.newSpaceOpen}
        onClose={ctx.closeNewSpace}
        onCreated={ctx.enterCreatedSpace}
        left={ctx.sidebarLeft}
      />
      <ApiKeyPrompt
        open={keyPrompt}
        onDone={() => {
          keyPromptDone.current = true;
          setKeyPrompt(false);
        }}
      />
    </>
  );
  return { anyOpen, anyOpenRef, show, onAuthStatus, element };
}
