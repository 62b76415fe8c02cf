// The work area's tab keys, their surfaces and kinds, the order of the
// strip, and each tab's label and icon.

export interface DraftFile {
  id: string;
  dir: string;
  error?: string;
}

export interface Tracker {
  slug: string;
  name: string;
  path: string;
}

export interface Terminal {
  id: number;
  name: string;
  cwd: string | null;
}

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
}

export type TabKind = "editor" | "tracker" | "terminal" | "browser";
export type TabIcon = "browser" | "terminal" | "tracker" | "table" | "code" | "document";

export const editorKey = (path: string) => "editor:" + path;
export const draftKey = (id: string) => "draft-file:" + id;
export const trackerKey = (slug: string) => "tracker:" + slug;
export const terminalKey = (id: number) => "terminal:" + id;
export const BROWSER_KEY = "browser";
export const browserChipKey = (id: string) => "browser:" + id;

// Browser chips all show the one browser surface.
export function surfaceOf(key: string): string {
  return key.startsWith("browser:") ? BROWSER_KEY : key;
}

export function kindOf(key: string): TabKind {
  if (key.startsWith("editor:") || key.startsWith("draft-file:")) return "editor";
  if (key.startsWith("tracker:")) return "tracker";
  if (key.startsWith("terminal:")) return "terminal";
  return "browser";
}

export interface OpenTabs {
  editors: readonly string[];
  draftFiles: readonly DraftFile[];
  trackers: readonly Tracker[];
  browserOpen: boolean;
  terminals: readonly Terminal[];
}

// The surfaces in their fixed order: editors, drafts, trackers, the browser,
// terminals.
export function surfaceKeys(open: OpenTabs): string[] {
  return [
    ...open.editors.map(editorKey),
    ...open.draftFiles.map((d) => draftKey(d.id)),
    ...open.trackers.map((t) => trackerKey(t.slug)),
    ...(open.browserOpen ? [BROWSER_KEY] : []),
    ...open.terminals.map((t) => terminalKey(t.id)),
  ];
}

// The strip's keys: the browser surface is drawn as one chip per browser tab
// ("browser" itself while none is known).
export function stripKeys(open: OpenTabs, browserTabs: readonly BrowserTab[]): string[] {
  return surfaceKeys(open).flatMap((key) =>
    key === BROWSER_KEY && browserTabs.length ? browserTabs.map((t) => browserChipKey(t.id)) : [key],
  );
}

export function activeKeyOf(keys: readonly string[], active: string | null): string | null {
  return active !== null && keys.includes(active) ? active : (keys[0] ?? null);
}

// The user's order: keys that appeared go to the end, keys that went away
// are dropped.
export function mergeTabOrder(order: readonly string[], keys: readonly string[]): string[] {
  const present = new Set(keys);
  const kept = order.filter((k) => present.has(k));
  const known = new Set(kept);
  return [...kept, ...keys.filter((k) => !known.has(k))];
}

export function sortByOrder(keys: readonly string[], order: readonly string[]): string[] {
  const place = new Map(order.map((k, i) => [k, i]));
  return [...keys].sort((a, b) => (place.get(a) ?? Infinity) - (place.get(b) ?? Infinity));
}

// Dropping `dragged` on `target`: after it when dragged from the left,
// before it when dragged from the right.
export function reorderTabs(order: readonly string[], dragged: string, target: string): string[] {
  const from = order.indexOf(dragged);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...order];
  const rest = order.filter((k) => k !== dragged);
  const at = rest.indexOf(target);
  rest.splice(from < to ? at + 1 : at, 0, dragged);
  return rest;
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// "launch_plan--v2" → "Launch Plan V2".
export function titleWords(text: string): string {
  return decode(text)
    .replace(/[-_]+/g, " ")
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(" ");
}

export interface TaskNames {
  project: string;
  task: string;
}

// A task file: remembered from a tracker, or a path of a project's task
// directory.
export function taskNamesOf(path: string, remembered?: ReadonlyMap<string, TaskNames>): TaskNames | null {
  const known = remembered?.get(path);
  if (known) return known;
  const match = /\/([^/]+)\/\.tavolen\/tasks\/([^/]+)\.md$/i.exec(path);
  return match ? { project: titleWords(match[1]), task: titleWords(match[2]) } : null;
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1).replace(/⁄/g, "/");
}

export interface TabFace {
  label: string;
  icon: TabIcon;
}

const CODE_EXTENSIONS = new Set(["css", "html", "js", "jsx", "json", "rs", "ts", "tsx"]);

export function editorFace(path: string, remembered?: ReadonlyMap<string, TaskNames>): TabFace {
  const task = taskNamesOf(path, remembered);
  if (task) return { label: task.project + " › " + task.task, icon: "tracker" };
  const overview = /\/projects\/([^/]+)\/overview\.md$/i.exec(path);
  const name = fileName(path);
  const extension = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  const icon: TabIcon = extension === "csv" ? "table" : CODE_EXTENSIONS.has(extension) ? "code" : "document";
  if (overview) return { label: titleWords(overview[1]) + " › Overview", icon };
  return { label: name, icon };
}

export interface FaceSources {
  trackers: readonly Tracker[];
  terminals: readonly Terminal[];
  browserTabs: readonly BrowserTab[];
  remembered?: ReadonlyMap<string, TaskNames>;
}

// The label and icon of any strip key (drafts draw their own name field).
export function tabFace(key: string, s: FaceSources): TabFace {
  if (key.startsWith("editor:")) return editorFace(key.slice(7), s.remembered);
  if (key.startsWith("tracker:")) {
    const tracker = s.trackers.find((t) => t.slug === key.slice(8));
    return { label: (tracker?.name ?? key.slice(8)) + " › Todo", icon: "tracker" };
  }
  if (key.startsWith("terminal:")) {
    const terminal = s.terminals.find((t) => String(t.id) === key.slice(9));
    return { label: terminal?.name ?? "Terminal", icon: "terminal" };
  }
  if (key.startsWith("browser:")) {
    const tab = s.browserTabs.find((t) => t.id === key.slice(8));
    return { label: tab?.title.trim() || "New tab", icon: "browser" };
  }
  if (key.startsWith("draft-file:")) return { label: "Untitled", icon: "document" };
  return { label: "Browser", icon: "browser" };
}

// Browser tabs shown as chips: the user's and the conversation's own, not
// those of helper agents.
export function visibleBrowserTabs(tabs: unknown): BrowserTab[] {
  if (!Array.isArray(tabs)) return [];
  const shown: BrowserTab[] = [];
  for (const t of tabs) {
    if (!t || typeof t !== "object") continue;
    const { id, url, title, group } = t as Record<string, unknown>;
    if (typeof id !== "string" && typeof id !== "number") continue;
    if (typeof group === "string") {
      const cut = group.lastIndexOf("/");
      const actor = cut >= 0 ? group.slice(0, cut) : group;
      if (actor !== "actor:user" && actor !== "agent:root" && !actor.startsWith("agent:root:")) continue;
    }
    shown.push({
      id: String(id),
      url: typeof url === "string" ? url : "",
      title: typeof title === "string" ? title : "",
    });
  }
  return shown;
}
