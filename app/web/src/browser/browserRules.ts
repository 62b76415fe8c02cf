// Which browser tabs are the user's, what the address field sends, and the
// key that keeps the native view's placement messages to one per change.

export interface BrowserTabRecord {
  id: number;
  url: string;
  title: string;
  // The tab group's name, when the shell sent one.
  group?: string;
  // While its page loads.
  loading?: true;
  // The failure of its last load, as the shell records it ("code=net::ERR_…").
  error?: string;
}

export interface BrowserTabs {
  tabs: BrowserTabRecord[];
  active: number;
  activeByGroup?: Record<string, number>;
}

export const USER_BROWSER_GROUP = "agent:root/browser";

export function actorOfGroup(group: string): string {
  const cut = group.lastIndexOf("/");
  return cut >= 0 ? group.slice(0, cut) : group;
}

export function isUserGroup(group: string | null | undefined): boolean {
  if (group === null || group === undefined) return true;
  const actor = actorOfGroup(group);
  return actor === "actor:user" || actor === "agent:root" || actor.startsWith("agent:root:");
}

export function tabGroup(groups: ReadonlyMap<string, string>, id: number): string | undefined {
  return groups.get("browser.tab/" + id);
}

export function userGroupTabs(
  tabs: readonly BrowserTabRecord[],
  groups: ReadonlyMap<string, string>,
): BrowserTabRecord[] {
  return tabs.filter((t) => isUserGroup(tabGroup(groups, t.id)));
}

// The panel's tab: the global active one when it is the user's, else the
// first of the user's tabs.
export function panelActiveTab(records: BrowserTabs, groups: ReadonlyMap<string, string>): BrowserTabRecord | null {
  const mine = userGroupTabs(records.tabs, groups);
  return mine.find((t) => t.id === records.active) ?? mine[0] ?? null;
}

export function shownAddress(url: string | undefined): string {
  return !url || url === "about:blank" ? "" : url;
}

// What submitting the address field navigates to; null for nothing. The
// field never searches: text without a scheme is an https address.
export function addressTarget(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  return /^[a-z]+:\/\//i.test(trimmed) ? trimmed : "https://" + trimmed;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function rectKey(rect: Rect | null): string {
  if (rect === null) return "0";
  return ["1", rect.left, rect.top, rect.width, rect.height]
    .map((v) => (typeof v === "number" ? Math.round(v) : v))
    .join(",");
}

// Tab records as the shell sends them; anything malformed is left out.
export function readBrowserTabs(value: unknown): BrowserTabs | null {
  if (!value || typeof value !== "object") return null;
  const v = value as { tabs?: unknown; active?: unknown; activeByGroup?: unknown };
  if (!Array.isArray(v.tabs)) return null;
  const tabs: BrowserTabRecord[] = [];
  for (const t of v.tabs) {
    if (!t || typeof t !== "object") continue;
    const { id, url, title, group, loading, error } = t as Record<string, unknown>;
    if (typeof id !== "number") continue;
    const tab: BrowserTabRecord = {
      id,
      url: typeof url === "string" ? url : "",
      title: typeof title === "string" ? title : "",
    };
    if (typeof group === "string") tab.group = group;
    if (loading === true) tab.loading = true;
    if (typeof error === "string" && error !== "") tab.error = error;
    tabs.push(tab);
  }
  const out: BrowserTabs = { tabs, active: typeof v.active === "number" ? v.active : 0 };
  if (v.activeByGroup && typeof v.activeByGroup === "object") {
    const byGroup: Record<string, number> = {};
    for (const [k, id] of Object.entries(v.activeByGroup as Record<string, unknown>))
      if (typeof id === "number") byGroup[k] = id;
    out.activeByGroup = byGroup;
  }
  return out;
}

// What the panel's viewport shows for its tab: the page (the native view),
// the page still loading (the view stays, a progress bar runs above it), the
// failure of its load (in place of the view), or, before the first tab
// exists, the browser starting.
export type PageState = "page" | "loading" | "failed" | "starting";

export function pageState(tab: BrowserTabRecord | null): PageState {
  if (tab === null) return "starting";
  if (tab.error) return "failed";
  return tab.loading ? "loading" : "page";
}
