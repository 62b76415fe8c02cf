// The space badge of a tab: the space whose folder holds the tab's path.
import { avatarColours, avatarInitial } from "../places/spaceAvatar";
import { isSameOrInside } from "../files/treeRules";
import type { Tracker } from "./tabKeys";

export interface SpaceBadge {
  slug: string;
  name: string;
  initial: string;
  tint: string;
  ink: string;
  active: boolean;
}

export interface BadgeSpace {
  slug: string;
  name: string;
  path: string;
  icon?: string | null;
}

export function badgeOf(spaces: readonly BadgeSpace[], index: number, activeSlug: string | null): SpaceBadge {
  const space = spaces[index];
  return {
    slug: space.slug,
    name: space.name,
    initial: avatarInitial(space),
    ...avatarColours(index),
    active: space.slug === activeSlug,
  };
}

export function spaceIndexOf(spaces: readonly BadgeSpace[], path: string): number {
  return spaces.findIndex((s) => s.path !== "" && isSameOrInside(path, s.path));
}

// Editors and trackers get the space that holds them; the browser and the
// terminals the active space's badge when an open editor or tracker lies in
// it, else none.
export function tabSpaces(
  keys: readonly string[],
  spaces: readonly BadgeSpace[],
  activeSlug: string | null,
  trackers: readonly Tracker[],
): Map<string, SpaceBadge> {
  const result = new Map<string, SpaceBadge>();
  const pathOf = (key: string): string | null => {
    if (key.startsWith("editor:")) return key.slice(7);
    if (key.startsWith("tracker:")) return trackers.find((t) => t.slug === key.slice(8))?.path ?? null;
    return null;
  };
  let activeUsed = false;
  for (const key of keys) {
    const path = pathOf(key);
    if (path === null) continue;
    const index = spaceIndexOf(spaces, path);
    if (index < 0) continue;
    result.set(key, badgeOf(spaces, index, activeSlug));
    if (spaces[index].slug === activeSlug) activeUsed = true;
  }
  const activeIndex = spaces.findIndex((s) => s.slug === activeSlug);
  if (activeUsed && activeIndex >= 0)
    for (const key of keys)
      if (key === "browser" || key.startsWith("browser:") || key.startsWith("terminal:"))
        result.set(key, badgeOf(spaces, activeIndex, activeSlug));
  return result;
}

export interface TabGroup {
  badge: SpaceBadge | null;
  keys: string[];
}

// With any tab in a space, the tabs are grouped by space in order of first
// appearance (tabs without one in a group of their own); else one flat group.
export function groupBySpace(keys: readonly string[], spacesOf: ReadonlyMap<string, SpaceBadge>): TabGroup[] {
  if (!keys.some((k) => spacesOf.has(k))) return [{ badge: null, keys: [...keys] }];
  const groups: TabGroup[] = [];
  for (const key of keys) {
    const badge = spacesOf.get(key) ?? null;
    const group = groups.find((g) => (g.badge?.slug ?? null) === (badge?.slug ?? null));
    if (group) group.keys.push(key);
    else groups.push({ badge, keys: [key] });
  }
  return groups;
}
