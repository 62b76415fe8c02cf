// The content under the tab strip: one surface per open thing (an editor,
// a draft, a tracker, a terminal, the browser), every one kept mounted and
// only the shown one visible; in split mode each pane holds its own.
import { lazy, Suspense, useRef, type ReactNode } from "react";
import { BrowserPanel } from "../browser/BrowserPanel";
import { TaskTracker } from "../tasks/TaskTracker";
import { displayedTaskTitle } from "../tasks/taskViewText";
import { DraftSurface } from "./DraftSurface";
import { useHiddenSurface } from "./hiddenSurface";
import { EditorSurface, type EditorSurfaceProps } from "./EditorSurface";
import type { DraftBodies } from "./draftBodies";
import { paneTabs, type SplitLayout } from "./splitLayout";
import { kindOf, surfaceOf, type DraftFile, type TaskNames, type Terminal, type Tracker } from "./tabKeys";

// The terminal emulator is a third of the page's script and most windows
// never show a terminal: it loads when the first one is shown. Nothing is
// lost meanwhile, as a shell opens only once its pane listens for output.
const TerminalPane = lazy(() => import("./TerminalPane").then((m) => ({ default: m.TerminalPane })));

export interface SurfaceSource {
  editor: EditorSurfaceProps;
  draftFiles: readonly DraftFile[];
  drafts: DraftBodies;
  trackers: readonly Tracker[];
  terminals: readonly Terminal[];
  remembered: Map<string, TaskNames>;
  // The browser surface is hidden under an overlay or an open menu: its
  // native view would otherwise draw over them.
  browserCovered: boolean;
  holdsBrowserView(pane: string | null): boolean;
  shownIn(pane: string | null): string | null;
  select(key: string): void;
  onNavigate: (path: string) => void;
  onOpenUrl: (url: string) => void;
}

export function SplitSurfaces({ split, tabs, source }: { split: SplitLayout; tabs: string[]; source: SurfaceSource }) {
  return (
    <div className="vq-split" style={{ gridTemplateColumns: `repeat(${Math.max(2, split.paneIds.length)}, 1fr)` }}>
      {split.paneIds.map((pane) => {
        const shownSurface = split.activeTab[pane] ? surfaceOf(split.activeTab[pane]!) : null;
        const paneSurfaces = [...new Set(paneTabs(split, tabs, pane).map(surfaceOf))];
        return (
          <div key={pane} className="vq-split__pane" data-pane={pane}>
            {paneSurfaces.map((s) => (
              <SurfaceFrame key={s} surface={s} visible={s === shownSurface} pane={pane} source={source} />
            ))}
          </div>
        );
      })}
    </div>
  );
}

export function SurfaceFrame({
  surface,
  visible,
  pane,
  source,
}: {
  surface: string;
  visible: boolean;
  pane: string | null;
  source: SurfaceSource;
}) {
  const kind = kindOf(surface);
  const shown = visible && (kind !== "browser" || !source.browserCovered);
  const frame = useRef<HTMLDivElement>(null);
  useHiddenSurface(frame, shown);
  return (
    <div
      ref={frame}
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
      <SurfaceBody surface={surface} visible={shown} pane={pane} source={source} />
    </div>
  );
}

function SurfaceBody({
  surface,
  visible,
  pane,
  source,
}: {
  surface: string;
  visible: boolean;
  pane: string | null;
  source: SurfaceSource;
}): ReactNode {
  if (surface.startsWith("editor:")) {
    return <EditorSurface path={surface.slice(7)} remembered={source.remembered} props={source.editor} />;
  }
  if (surface.startsWith("draft-file:")) {
    const id = surface.slice(11);
    const draft = source.draftFiles.find((d) => d.id === id);
    return (
      <DraftSurface
        dir={draft?.dir ?? ""}
        flushRef={source.drafts.flushSlot(id)}
        onChange={(text) => source.drafts.setBody(id, text)}
      />
    );
  }
  if (surface.startsWith("tracker:")) return <TrackerSurface slug={surface.slice(8)} source={source} />;
  if (surface.startsWith("terminal:")) {
    const terminal = source.terminals.find((t) => String(t.id) === surface.slice(9));
    return terminal ? (
      <Suspense fallback={<div className="vq-terminal" />}>
        <TerminalPane sessionId={terminal.id} active={visible} cwd={terminal.cwd} onOpenUrl={source.onOpenUrl} />
      </Suspense>
    ) : null;
  }
  if (!source.holdsBrowserView(pane)) return <BrowserElsewhere shown={source.shownIn(pane)} source={source} />;
  return <BrowserPanel />;
}

function TrackerSurface({ slug, source }: { slug: string; source: SurfaceSource }) {
  const tracker = source.trackers.find((t) => t.slug === slug);
  return tracker ? (
    <TaskTracker
      project={tracker}
      onOpenTask={(task) => {
        source.remembered.set(task.path, { project: tracker.name, task: displayedTaskTitle(task) });
        source.onNavigate(task.path);
      }}
    />
  ) : null;
}

// The shell shows one browser tab at a time in one native view: a pane
// showing another browser tab than the one holding it offers to bring it.
function BrowserElsewhere({ shown, source }: { shown: string | null; source: SurfaceSource }) {
  return (
    <div className="vq-browser-elsewhere">
      <p>This browser tab shows in the other pane.</p>
      <button className="vq-button" onClick={() => shown && source.select(shown)}>
        Show it here
      </button>
    </div>
  );
}

export function EmptyWorkArea({
  onNewFile,
  onNewTerminal,
  onOpenBrowserTab,
}: {
  onNewFile: () => void;
  onNewTerminal: () => void;
  onOpenBrowserTab: (url?: string) => void;
}) {
  return (
    <div className="vq-worktabs__empty">
      <h2>Nothing open yet</h2>
      <p>Start something here, or ask Tavolen to. Anything you open shows up as a tab above.</p>
      <div className="vq-worktabs__empty-actions">
        <button className="vq-button" onClick={onNewFile}>
          New file
        </button>
        <button className="vq-button" onClick={onNewTerminal}>
          New terminal
        </button>
        <button className="vq-button" onClick={() => onOpenBrowserTab()}>
          Browser
        </button>
      </div>
    </div>
  );
}
