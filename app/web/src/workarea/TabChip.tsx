// One tab of the strip: its icon and label (a name field for a new file),
// the conflict mark, and its close button. Chips are dragged to reorder them
// or to move them to another pane.
import { DraftFileTab } from "./DraftFileTab";
import type { DraftFile, TabFace, TabIcon } from "./tabKeys";
import type { TabActions } from "./useTabActions";

export interface ChipSource {
  actions: TabActions;
  face(key: string): TabFace;
  draftOf(key: string): DraftFile | undefined;
  conflicted(key: string): boolean;
  commitDraft(id: string, name: string): Promise<void>;
}

const ICONS: Record<TabIcon, string> = {
  browser: "◎",
  terminal: "›_",
  tracker: "☑",
  table: "▦",
  code: "</>",
  document: "▤",
};

export function TabChip({
  tabKey,
  pane,
  shown,
  source,
}: {
  tabKey: string;
  pane: string | null;
  shown: boolean;
  source: ChipSource;
}) {
  const { actions } = source;
  const draft = source.draftOf(tabKey);
  const { label, icon } = source.face(tabKey);
  return (
    <div
      role="tab"
      aria-selected={shown}
      className={"vq-tab" + (shown ? " is-active" : "")}
      data-key={tabKey}
      draggable={!draft}
      title={draft ? undefined : label}
      onClick={() => actions.select(tabKey)}
      onDragStart={(e) => {
        e.dataTransfer.setData("text/plain", tabKey);
        e.dataTransfer.effectAllowed = "move";
      }}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => actions.drop(e, tabKey, pane)}
    >
      <span className="vq-tab__icon" aria-hidden>
        {ICONS[icon]}
      </span>
      {draft ? (
        <DraftFileTab
          surface={tabKey}
          error={draft.error}
          onCommit={(name) => source.commitDraft(draft.id, name)}
          onDiscard={() => actions.close(tabKey)}
        />
      ) : (
        <span className="vq-tab__label">{label}</span>
      )}
      {source.conflicted(tabKey) ? (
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
          actions.close(tabKey);
        }}
      >
        ×
      </button>
    </div>
  );
}
