// What the root hands the work area: the open things and what to report.
import type { BadgeSpace } from "./spaceBadge";
import type { DraftFile, Terminal, Tracker } from "./tabKeys";
import type { PromptContext } from "./useWorkArea";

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
