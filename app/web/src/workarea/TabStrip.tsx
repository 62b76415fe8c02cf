// One strip of tab chips, grouped by the space each tab belongs to.
import { Fragment } from "react";
import { groupBySpace, type SpaceBadge } from "./spaceBadge";
import { TabChip, type ChipSource } from "./TabChip";

export interface StripSource {
  chips: ChipSource;
  spacesOf: ReadonlyMap<string, SpaceBadge>;
  // The active space's badge, shown on an empty strip outside split mode.
  emptyBadge: SpaceBadge | null;
}

export function TabStrip({
  keys,
  pane,
  shownKey,
  source,
}: {
  keys: string[];
  pane: string | null;
  shownKey: string | null;
  source: StripSource;
}) {
  const groups = groupBySpace(keys, source.spacesOf);
  return (
    <div
      className="vq-tabstrip"
      role="tablist"
      data-pane={pane ?? undefined}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => source.chips.actions.drop(e, null, pane)}
    >
      {keys.length === 0 && source.emptyBadge && pane === null ? <SpaceBadgeCell badge={source.emptyBadge} /> : null}
      {groups.map((g, i) => (
        <Fragment key={(g.badge?.slug ?? "other") + i}>
          {g.badge ? (
            <SpaceBadgeCell badge={g.badge} />
          ) : groups.length > 1 ? (
            <span className="vq-tab-space">Other</span>
          ) : null}
          {g.keys.map((k) => (
            <TabChip key={k} tabKey={k} pane={pane} shown={k === shownKey} source={source.chips} />
          ))}
        </Fragment>
      ))}
    </div>
  );
}

function SpaceBadgeCell({ badge }: { badge: SpaceBadge }) {
  return (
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
}
