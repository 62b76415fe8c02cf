// What each space remembers of the work area: its open files, trackers and
// active tab. Terminals, drafts and the browser are never kept per space.
import { editorKey, trackerKey, type Tracker } from "./tabKeys";

export const SPACE_TABS_KEY = "tavolen.vq.spaceTabs.v1";

export interface SpaceTabs {
  editors: string[];
  trackers: Tracker[];
  active: string | null;
}

export type SpaceTabsRecord = Record<string, SpaceTabs>;

const isTracker = (t: unknown): t is Tracker =>
  !!t &&
  typeof t === "object" &&
  typeof (t as Tracker).slug === "string" &&
  typeof (t as Tracker).name === "string" &&
  typeof (t as Tracker).path === "string";

// The active key is kept only when it names a listed editor or tracker;
// otherwise the first of those, or none.
export function readSpaceEntry(value: unknown): SpaceTabs {
  const v = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const editors = Array.isArray(v.editors) ? v.editors.filter((p): p is string => typeof p === "string") : [];
  const trackers = Array.isArray(v.trackers)
    ? v.trackers.filter(isTracker).map((t) => ({ slug: t.slug, name: t.name, path: t.path }))
    : [];
  const keys = [...editors.map(editorKey), ...trackers.map((t) => trackerKey(t.slug))];
  const active = typeof v.active === "string" && keys.includes(v.active) ? v.active : (keys[0] ?? null);
  return { editors, trackers, active };
}

export function parseSpaceTabs(text: string | null): SpaceTabsRecord {
  if (text === null) return {};
  try {
    const v = JSON.parse(text);
    if (!v || typeof v !== "object" || Array.isArray(v)) return {};
    const record: SpaceTabsRecord = {};
    for (const [slug, entry] of Object.entries(v)) record[slug] = readSpaceEntry(entry);
    return record;
  } catch {
    return {};
  }
}

export function readSpaceTabs(): SpaceTabsRecord {
  try {
    return parseSpaceTabs(window.localStorage.getItem(SPACE_TABS_KEY));
  } catch {
    return {};
  }
}

export function writeSpaceTabs(record: SpaceTabsRecord): void {
  try {
    window.localStorage.setItem(SPACE_TABS_KEY, JSON.stringify(record));
  } catch {
    // a failed write keeps the tabs for this session only
  }
}

export function sameEntry(a: SpaceTabs | undefined, b: SpaceTabs): boolean {
  return a !== undefined && JSON.stringify(a) === JSON.stringify(b);
}
