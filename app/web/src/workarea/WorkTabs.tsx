// The work area: one strip of tabs over one content area, optionally split
// into columns of panes. The lists of open things come from the root; this
// component draws them and reports what the user asks for.
import {
  Fragment,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { Menu, MenuItem } from "../ui/Menu";
import { BlockEditor } from "../editor/BlockEditor";
import { DraftFileTab } from "./DraftFileTab";
import { FileSurface } from "./FileSurface";
import { BrowserPanel } from "../browser/BrowserPanel";
import { TaskDetail } from "../tasks/TaskDetail";
import { TaskTracker } from "../tasks/TaskTracker";
import { displayedTaskTitle } from "../tasks/taskViewText";
import { TerminalPane } from "./TerminalPane";
import { badgeOf, groupBySpace, tabSpaces, type BadgeSpace, type SpaceBadge } from "./spaceBadge";
import {
  closePane,
  moveTab,
  paneTabs,
  placeNewTabs,
  selectTab,
  splitAgain,
  startSplit,
  type SplitLayout,
} from "./splitLayout";
import {
  BROWSER_KEY,
  activeKeyOf,
  browserChipKey,
  kindOf,
  mergeTabOrder,
  reorderTabs,
  stripKeys,
  surfaceKeys,
  surfaceOf,
  tabFace,
  taskNamesOf,
  type DraftFile,
  type TabIcon,
  type TaskNames,
  type Terminal,
  type Tracker,
} from "./tabKeys";
import type { PromptContext } from "./useWorkArea";
import { useBrowserTabs } from "./useBrowserTabs";
import "./workarea.css";

export interface WorkTabsProps {
  editors: readonly string[];
  draftFiles: readonly DraftFile[];
  trackers: readonly Tracker[];
  terminals: readonly Terminal[];
  browserOpen: boolean;
  active: string | null;
  spaces: readonly BadgeSpace[];
  activeSpace: string | null;
  conflictPaths: readonly string[];
  overlayActive: boolean;
  onActivate: (key: string) => void;
  onCloseEditor: (path: string) => void;
  onCloseDraftFile: (id: string) => void;
  onCommitDraftFile: (id: string, name: string, body?: string) => Promise<void>;
  onOpenTrackerSurface: (project: Tracker) => void;
  onCloseTracker: (slug: string) => void;
  onCloseTerminal: (id: number) => void;
  onCloseBrowser: () => void;
  onNewFile: () => void;
  onNewTerminal: () => void;
  onOpenBrowserTab: (url?: string) => void;
  onNavigate: (path: string) => void;
  onQuote: (text: string) => void;
  onOpenUrl: (url: string) => void;
  onEditorConflict?: (viewId: string, path: string | null) => void;
  onTavolenPrompt: (text: string, context: PromptContext) => void;
}

const NESTED_KEY = "tavolen.vq.worktabs.nested";
function readNested(): boolean {
  try {
    const on = window.localStorage.getItem(NESTED_KEY) === "1";
    window.localStorage.setItem(NESTED_KEY, on ? "1" : "0");
    return on;
  } catch {
    return false;
  }
}

const ICONS: Record<TabIcon, string> = {
  browser: "◎",
  terminal: "›_",
  tracker: "☑",
  table: "▦",
  code: "</>",
  document: "▤",
};

const KIND_BUTTONS = [
  ["editor", "Editor"],
  ["tracker", "Todo"],
  ["browser", "Browser"],
  ["terminal", "Terminal"],
] as const;

const TRANSITION_MS = 230;

export function WorkTabs(props: WorkTabsProps) {
  const { editors, draftFiles, trackers, terminals, browserOpen } = props;
  const browser = useBrowserTabs();
  const nested = useMemo(readNested, []);
  const remembered = useRef(new Map<string, TaskNames>()).current;
  const draftBodies = useRef(new Map<string, string>()).current;
  // Each draft editor's flush: naming a draft takes the body typed up to the
  // keystroke, not the editor's last debounced commit.
  const draftFlushes = useRef(new Map<string, DraftFlush>()).current;
  const draftFlush = (id: string): DraftFlush => {
    let slot = draftFlushes.get(id);
    if (!slot) draftFlushes.set(id, (slot = { current: null }));
    return slot;
  };
  const open = useMemo(
    () => ({ editors, draftFiles, trackers, terminals, browserOpen }),
    [editors, draftFiles, trackers, terminals, browserOpen],
  );
  const keys = useMemo(() => stripKeys(open, browser.tabs), [open, browser.tabs]);
  const [order, setOrder] = useState<string[]>([]);
  const tabs = useMemo(() => mergeTabOrder(order, keys), [order, keys]);

  const shellActive =
    props.active === BROWSER_KEY && browser.tabs.length
      ? browserChipKey(browser.tabs.some((t) => t.id === browser.active) ? browser.active! : browser.tabs[0].id)
      : props.active;
  const current = activeKeyOf(tabs, shellActive);

  // Split mode follows the tab list and the shell's selection.
  const [split, setSplit] = useState<SplitLayout | null>(null);
  const plusPane = useRef<string | null>(null);
  const seenTabs = useRef<string[]>(tabs);
  useLayoutEffect(() => {
    const before = seenTabs.current;
    seenTabs.current = tabs;
    setSplit((layout) => {
      let next = layout;
      if (next && before.join("\n") !== tabs.join("\n")) {
        next = placeNewTabs(next, before, tabs, plusPane.current);
        if (tabs.some((k) => !before.includes(k))) plusPane.current = null;
      }
      return next && current !== null ? selectTab(next, current) : next;
    });
  }, [tabs, current]);

  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const spacesOf = useMemo(
    () => tabSpaces(tabs, props.spaces, props.activeSpace, trackers),
    [tabs, props.spaces, props.activeSpace, trackers],
  );

  const select = (key: string) => {
    if (key.startsWith("browser:")) {
      props.onActivate(BROWSER_KEY);
      callShell("browser_activate_tab", { id: Number(key.slice(8)) }).catch(warnShellFailure("browser_activate_tab"));
    } else props.onActivate(key);
    setSplit((layout) => (layout ? selectTab(layout, key) : layout));
  };

  const close = (key: string) => {
    if (key.startsWith("editor:")) props.onCloseEditor(key.slice(7));
    else if (key.startsWith("draft-file:")) {
      draftBodies.delete(key.slice(11));
      draftFlushes.delete(key.slice(11));
      props.onCloseDraftFile(key.slice(11));
    } else if (key.startsWith("tracker:")) props.onCloseTracker(key.slice(8));
    else if (key.startsWith("terminal:")) props.onCloseTerminal(Number(key.slice(9)));
    else if (key.startsWith("browser:")) {
      callShell("browser_close_tab", { id: Number(key.slice(8)) }).catch(warnShellFailure("browser_close_tab"));
      if (browser.tabs.length <= 1) props.onCloseBrowser();
    } else props.onCloseBrowser();
  };

  const drop = (event: React.DragEvent, target: string | null, pane: string | null) => {
    const dragged = event.dataTransfer.getData("text/plain");
    if (!tabs.includes(dragged)) return;
    event.preventDefault();
    event.stopPropagation();
    const from = split?.paneByTab[dragged] ?? null;
    if (split && pane !== null && from !== pane) {
      setSplit(moveTab(split, tabs, dragged, pane));
      return;
    }
    if (target !== null && target !== dragged) setOrder(reorderTabs(tabs, dragged, target));
  };

  const face = (key: string) => tabFace(key, { trackers, terminals, browserTabs: browser.tabs, remembered });

  const chip = (key: string, pane: string | null, shown: boolean) => {
    const draft = key.startsWith("draft-file:") ? draftFiles.find((d) => d.id === key.slice(11)) : undefined;
    const { label, icon } = face(key);
    const conflict = key.startsWith("editor:") && props.conflictPaths.includes(key.slice(7));
    return (
      <div
        key={key}
        role="tab"
        aria-selected={shown}
        className={"vq-tab" + (shown ? " is-active" : "")}
        data-key={key}
        draggable={!draft}
        title={draft ? undefined : label}
        onClick={() => select(key)}
        onDragStart={(e) => {
          e.dataTransfer.setData("text/plain", key);
          e.dataTransfer.effectAllowed = "move";
        }}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => drop(e, key, pane)}
      >
        <span className="vq-tab__icon" aria-hidden>
          {ICONS[icon]}
        </span>
        {draft ? (
          <DraftFileTab
            surface={key}
            error={draft.error}
            onCommit={(name) => {
              draftFlushes.get(draft.id)?.current?.();
              return props.onCommitDraftFile(draft.id, name, draftBodies.get(draft.id));
            }}
            onDiscard={() => close(key)}
          />
        ) : (
          <span className="vq-tab__label">{label}</span>
        )}
        {conflict ? (
          <span className="vq-tab__conflict" title="Tavolen changed this file while you had unsaved edits">
            ⚠
          </span>
        ) : null}
        <button
          className="vq-tab__close"
          title="Close"
          aria-label={"Close " + label}
          onClick={(e) => {
            e.stopPropagation();
            close(key);
          }}
        >
          ×
        </button>
      </div>
    );
  };

  const activeBadge = props.spaces.findIndex((s) => s.slug === props.activeSpace);
  const badgeCell = (badge: SpaceBadge) => (
    <span
      className={"vq-tab-space" + (badge.active ? " is-active" : "")}
      title={badge.name}
      aria-label={badge.name + " tabs"}
      data-space={badge.slug}
    >
      <span className="vq-tab-space__badge" style={{ background: badge.tint, color: badge.ink }}>
        {badge.initial}
      </span>
    </span>
  );

  const strip = (stripTabs: string[], pane: string | null, shownKey: string | null) => {
    const groups = groupBySpace(stripTabs, spacesOf);
    return (
      <div
        className="vq-tabstrip"
        role="tablist"
        data-pane={pane ?? undefined}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => drop(e, null, pane)}
      >
        {stripTabs.length === 0 && activeBadge >= 0 && pane === null
          ? badgeCell(badgeOf(props.spaces, activeBadge, props.activeSpace))
          : null}
        {groups.map((g, i) => (
          <Fragment key={(g.badge?.slug ?? "other") + i}>
            {g.badge ? badgeCell(g.badge) : groups.length > 1 ? <span className="vq-tab-space">Other</span> : null}
            {g.keys.map((k) => chip(k, pane, k === shownKey))}
          </Fragment>
        ))}
      </div>
    );
  };

  const newTabButton = (pane: string | null) => (
    <button
      className="vq-icon-button vq-worktabs__new"
      aria-label="New tab"
      title="New tab"
      onClick={(e) => {
        plusPane.current = pane;
        setMenu(menu ? null : e.currentTarget);
      }}
    >
      +
    </button>
  );

  // The split button.
  const selectedPane = split && current !== null ? split.paneByTab[current] : undefined;
  const canSplit = split
    ? selectedPane !== undefined && paneTabs(split, tabs, selectedPane).length > 1
    : tabs.length >= 2 && current !== null;
  const splitTitle = !canSplit ? "Open another tab to split" : split ? "Move this tab into a new pane" : "Split editor";

  // Surfaces.
  const surfaces = surfaceKeys(open);
  const visibleSurface = current === null ? null : surfaceOf(current);
  const [transition, setTransition] = useState<string | null>(null);
  const lastSurface = useRef<string | null>(visibleSurface);
  const flip = useRef(false);
  useEffect(() => {
    const before = lastSurface.current;
    lastSurface.current = visibleSurface;
    if (split || before === null || visibleSurface === null || before === visibleSurface) return;
    flip.current = !flip.current;
    setTransition(flip.current ? "vq-view-transition-a" : "vq-view-transition-b");
    const timer = setTimeout(() => setTransition(null), TRANSITION_MS);
    return () => clearTimeout(timer);
  }, [visibleSurface, split]);

  const spaceNameOf = (path: string) =>
    props.spaces.find((s) => s.path && (path === s.path || path.startsWith(s.path + "/")))?.name;

  const backToTracker = (path: string, names: TaskNames) => {
    const openTracker = trackers.find((t) => path.startsWith(t.path + "/"));
    const projectDir = path.replace(/\/\.tavolen\/tasks\/[^/]+$/i, "");
    const slug = projectDir.slice(projectDir.lastIndexOf("/") + 1);
    props.onOpenTrackerSurface(openTracker ?? { slug, name: names.project, path: projectDir });
    requestAnimationFrame(() => props.onCloseEditor(path));
  };

  // The shell shows one browser tab at a time, its active one, in one native
  // view: in a split only the pane showing that tab holds the browser panel
  // (two panels would each move the view to their own place); a pane showing
  // another browser tab offers to bring it there.
  const activeBrowserChip = browser.active === null ? null : browserChipKey(browser.active);
  const holdsBrowserView = (pane: string | null): boolean => {
    if (!split || pane === null) return true;
    const shown = split.activeTab[pane];
    if (!shown || !shown.startsWith("browser:")) return true;
    if (activeBrowserChip === null || !tabs.includes(activeBrowserChip)) return true;
    return shown === activeBrowserChip;
  };

  const surfaceBody = (surface: string, visible: boolean, pane: string | null): ReactNode => {
    if (surface.startsWith("editor:")) {
      const path = surface.slice(7);
      const names = taskNamesOf(path, remembered);
      return names ? (
        <TaskDetail
          path={path}
          projectName={names.project}
          onBack={() => backToTracker(path, names)}
          onWorkWithTavolen={(task, prompt) =>
            props.onTavolenPrompt(prompt, {
              spaceName: spaceNameOf(path),
              projectName: names.project,
              pageName: task.title.trim() || "Untitled task",
              path,
              mode: "task_goal_edit",
            })
          }
        />
      ) : (
        <FileSurface
          path={path}
          onQuote={props.onQuote}
          onNavigate={props.onNavigate}
          onOpenUrl={props.onOpenUrl}
          onConflict={props.onEditorConflict}
        />
      );
    }
    if (surface.startsWith("draft-file:")) {
      const id = surface.slice(11);
      const draft = draftFiles.find((d) => d.id === id);
      return (
        <DraftSurface dir={draft?.dir ?? ""} flushRef={draftFlush(id)} onChange={(text) => draftBodies.set(id, text)} />
      );
    }
    if (surface.startsWith("tracker:")) {
      const tracker = trackers.find((t) => t.slug === surface.slice(8));
      return tracker ? (
        <TaskTracker
          project={tracker}
          onOpenTask={(task) => {
            remembered.set(task.path, { project: tracker.name, task: displayedTaskTitle(task) });
            props.onNavigate(task.path);
          }}
        />
      ) : null;
    }
    if (surface.startsWith("terminal:")) {
      const terminal = terminals.find((t) => String(t.id) === surface.slice(9));
      return terminal ? (
        <TerminalPane sessionId={terminal.id} active={visible} cwd={terminal.cwd} onOpenUrl={props.onOpenUrl} />
      ) : null;
    }
    if (!holdsBrowserView(pane)) {
      const shown = split?.activeTab[pane!] ?? null;
      return (
        <div className="vq-browser-elsewhere">
          <p>This browser tab shows in the other pane.</p>
          <button className="vq-button" onClick={() => shown && select(shown)}>
            Show it here
          </button>
        </div>
      );
    }
    return <BrowserPanel />;
  };

  const surfaceFrame = (surface: string, visible: boolean, pane: string | null = null) => {
    const kind = kindOf(surface);
    const shown = visible && (kind !== "browser" || (!props.overlayActive && menu === null));
    return (
      <div
        key={surface}
        className={
          "vq-surface vq-surface--" +
          kind +
          (kind === "editor" || kind === "tracker" ? " is-scrolling" : "") +
          (kind === "browser" ? " dock-pane-host" : "")
        }
        data-surface={surface}
        hidden={!shown}
        // The browser panel hides the native view when its host is hidden.
        style={kind === "browser" ? { display: shown ? "block" : "none" } : undefined}
      >
        {surfaceBody(surface, shown, pane)}
      </div>
    );
  };

  let content: ReactNode;
  if (tabs.length === 0) {
    content = (
      <div className="vq-worktabs__empty">
        <h2>Nothing open yet</h2>
        <p>Start something here, or ask Tavolen to. Anything you open shows up as a tab above.</p>
        <div className="vq-worktabs__empty-actions">
          <button className="vq-button" onClick={props.onNewFile}>
            New file
          </button>
          <button className="vq-button" onClick={props.onNewTerminal}>
            New terminal
          </button>
          <button className="vq-button" onClick={() => props.onOpenBrowserTab()}>
            Browser
          </button>
        </div>
      </div>
    );
  } else if (split) {
    content = (
      <div className="vq-split" style={{ gridTemplateColumns: `repeat(${Math.max(2, split.paneIds.length)}, 1fr)` }}>
        {split.paneIds.map((pane) => {
          const shownSurface = split.activeTab[pane] ? surfaceOf(split.activeTab[pane]!) : null;
          const paneSurfaces = [...new Set(paneTabs(split, tabs, pane).map(surfaceOf))];
          return (
            <div key={pane} className="vq-split__pane" data-pane={pane}>
              {paneSurfaces.map((s) => surfaceFrame(s, s === shownSurface, pane))}
            </div>
          );
        })}
      </div>
    );
  } else {
    content = surfaces.map((s) => surfaceFrame(s, s === visibleSurface));
  }

  const kindsPresent = KIND_BUTTONS.filter(([kind]) => tabs.some((k) => kindOf(k) === kind));
  const nestedKind = current !== null ? kindOf(current) : (kindsPresent[0]?.[0] ?? null);

  return (
    <div className="vq-worktabs">
      <div className="vq-worktabs__bar">
        {split ? (
          <div
            className="vq-split vq-split__strips"
            style={{ gridTemplateColumns: `repeat(${split.paneIds.length}, 1fr)` }}
          >
            {split.paneIds.map((pane) => (
              <div key={pane} className="vq-split__strip">
                {strip(paneTabs(split, tabs, pane), pane, split.activeTab[pane] ?? null)}
                {newTabButton(pane)}
                <button
                  className="vq-icon-button"
                  aria-label="Close split pane"
                  title="Close pane"
                  onClick={() => {
                    const closed = closePane(split, tabs, pane);
                    setSplit(closed.layout);
                    if (closed.select) select(closed.select);
                  }}
                >
                  ×
                </button>
              </div>
            ))}
          </div>
        ) : nested ? (
          <div className="vq-worktabs__nested">
            <div className="vq-worktabs__kinds">
              {kindsPresent.map(([kind, label]) => (
                <button
                  key={kind}
                  className={"vq-button" + (nestedKind === kind ? " is-active" : "")}
                  onClick={() => {
                    const first = tabs.find((k) => kindOf(k) === kind);
                    if (first) select(first);
                  }}
                >
                  {label}
                </button>
              ))}
            </div>
            {strip(
              tabs.filter((k) => kindOf(k) === nestedKind),
              null,
              current,
            )}
          </div>
        ) : (
          strip(tabs, null, current)
        )}
        {split ? null : newTabButton(null)}
        <button
          className="vq-icon-button vq-worktabs__split"
          aria-label="Split editor"
          title={splitTitle}
          disabled={!canSplit}
          onClick={() => setSplit(split ? splitAgain(split, tabs, current) : startSplit(tabs, current))}
        >
          ◫
        </button>
      </div>
      <div className={"vq-worktabs__content" + (transition ? " " + transition : "")}>{content}</div>
      <Menu anchor={menu} onClose={() => setMenu(null)} label="New tab">
        <MenuItem
          onSelect={() => {
            setMenu(null);
            props.onNewFile();
          }}
        >
          New file
        </MenuItem>
        <MenuItem
          onSelect={() => {
            setMenu(null);
            props.onOpenBrowserTab();
          }}
        >
          New browser tab
        </MenuItem>
        <MenuItem
          onSelect={() => {
            setMenu(null);
            props.onNewTerminal();
          }}
        >
          New terminal tab
        </MenuItem>
      </Menu>
    </div>
  );
}

// A new file's body, kept by the work area until the file is named.
type DraftFlush = MutableRefObject<(() => string | undefined) | null>;

function DraftSurface({
  dir,
  flushRef,
  onChange,
}: {
  dir: string;
  flushRef: DraftFlush;
  onChange: (text: string) => void;
}) {
  const [value, setValue] = useState("");
  return (
    <BlockEditor
      value={value}
      docPath={dir + "/untitled.md"}
      flushRef={flushRef}
      onChange={(text) => {
        setValue(text);
        onChange(text);
      }}
    />
  );
}
