// The bar over the work area: the tab strip (one per pane in split mode, or
// the tabs of one kind at a time in the nested layout), the "+" that opens
// the new-tab menu, and the split button.
import { closePane, paneTabs, splitAgain, startSplit, type SplitLayout } from "./splitLayout";
import { kindOf } from "./tabKeys";
import { TabStrip, type StripSource } from "./TabStrip";

export interface BarSource {
  tabs: string[];
  current: string | null;
  split: SplitLayout | null;
  setSplit(layout: SplitLayout | null): void;
  strip: StripSource;
  // The "+" of a pane (null outside split mode) was pressed.
  onPlus(pane: string | null, anchor: HTMLElement): void;
}

const KIND_BUTTONS = [
  ["editor", "Editor"],
  ["tracker", "Todo"],
  ["browser", "Browser"],
  ["terminal", "Terminal"],
] as const;

export function WorkTabsBar({ source, nested }: { source: BarSource; nested: boolean }) {
  const { split, tabs, current } = source;
  const strips = split ? (
    <SplitStrips source={source} split={split} />
  ) : nested ? (
    <NestedStrip source={source} />
  ) : (
    <TabStrip keys={tabs} pane={null} shownKey={current} source={source.strip} />
  );
  return (
    <div className="vq-worktabs__bar">
      {strips}
      {split ? null : <NewTabButton pane={null} source={source} />}
      <SplitButton source={source} />
    </div>
  );
}

function SplitStrips({ source, split }: { source: BarSource; split: SplitLayout }) {
  const { tabs } = source;
  return (
    <div className="vq-split vq-split__strips" style={{ gridTemplateColumns: `repeat(${split.paneIds.length}, 1fr)` }}>
      {split.paneIds.map((pane) => (
        <div key={pane} className="vq-split__strip">
          <TabStrip
            keys={paneTabs(split, tabs, pane)}
            pane={pane}
            shownKey={split.activeTab[pane] ?? null}
            source={source.strip}
          />
          <NewTabButton pane={pane} source={source} />
          <button
            className="vq-icon-button"
            aria-label="Close split pane"
            title="Close pane"
            onClick={() => {
              const closed = closePane(split, tabs, pane);
              source.setSplit(closed.layout);
              if (closed.select) source.strip.chips.actions.select(closed.select);
            }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

// One kind of tab at a time, picked by a row of kind buttons.
function NestedStrip({ source }: { source: BarSource }) {
  const { tabs, current } = source;
  const kindsPresent = KIND_BUTTONS.filter(([kind]) => tabs.some((k) => kindOf(k) === kind));
  const nestedKind = current !== null ? kindOf(current) : (kindsPresent[0]?.[0] ?? null);
  return (
    <div className="vq-worktabs__nested">
      <div className="vq-worktabs__kinds">
        {kindsPresent.map(([kind, label]) => (
          <button
            key={kind}
            className={"vq-button" + (nestedKind === kind ? " is-active" : "")}
            onClick={() => {
              const first = tabs.find((k) => kindOf(k) === kind);
              if (first) source.strip.chips.actions.select(first);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <TabStrip
        keys={tabs.filter((k) => kindOf(k) === nestedKind)}
        pane={null}
        shownKey={current}
        source={source.strip}
      />
    </div>
  );
}

function NewTabButton({ pane, source }: { pane: string | null; source: BarSource }) {
  return (
    <button
      className="vq-icon-button vq-worktabs__new"
      aria-label="New tab"
      title="New tab"
      onClick={(e) => source.onPlus(pane, e.currentTarget)}
    >
      +
    </button>
  );
}

function SplitButton({ source }: { source: BarSource }) {
  const { split, tabs, current } = source;
  const selectedPane = split && current !== null ? split.paneByTab[current] : undefined;
  const canSplit = split
    ? selectedPane !== undefined && paneTabs(split, tabs, selectedPane).length > 1
    : tabs.length >= 2 && current !== null;
  const title = !canSplit ? "Open another tab to split" : split ? "Move this tab into a new pane" : "Split editor";
  return (
    <button
      className="vq-icon-button vq-worktabs__split"
      aria-label="Split editor"
      title={title}
      disabled={!canSplit}
      onClick={() => source.setSplit(split ? splitAgain(split, tabs, current) : startSplit(tabs, current))}
    >
      ◫
    </button>
  );
}
