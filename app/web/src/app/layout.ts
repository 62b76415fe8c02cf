export interface LayoutRecord {
  sidebar: number;
  chat: number;
  collapsed: boolean;
  chatCollapsed: boolean;
}

export const LAYOUT_KEY = "tavolen.vq.layout.v1";
export const LAYOUT_DEFAULTS: LayoutRecord = { sidebar: 262, chat: 404, collapsed: false, chatCollapsed: false };
const BOUNDS = { sidebar: [180, 460], chat: [320, 640] } as const;

function clampField(value: unknown, [low, high]: readonly [number, number], fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;
}

export function parseLayout(text: string | null): LayoutRecord {
  if (text === null) return { ...LAYOUT_DEFAULTS };
  try {
    const v = JSON.parse(text);
    if (!v || typeof v !== "object") return { ...LAYOUT_DEFAULTS };
    return {
      sidebar: clampField(v.sidebar, BOUNDS.sidebar, LAYOUT_DEFAULTS.sidebar),
      chat: clampField(v.chat, BOUNDS.chat, LAYOUT_DEFAULTS.chat),
      collapsed: typeof v.collapsed === "boolean" ? v.collapsed : false,
      chatCollapsed: typeof v.chatCollapsed === "boolean" ? v.chatCollapsed : false,
    };
  } catch {
    return { ...LAYOUT_DEFAULTS };
  }
}

export function readLayout(): LayoutRecord {
  try {
    return parseLayout(window.localStorage.getItem(LAYOUT_KEY));
  } catch {
    return { ...LAYOUT_DEFAULTS };
  }
}

export function writeLayout(layout: LayoutRecord): void {
  try {
    window.localStorage.setItem(LAYOUT_KEY, JSON.stringify(layout));
  } catch {
    // storage failures leave the defaults in force next time
  }
}

export function chatWidthAt(innerWidth: number, x: number): number {
  return Math.min(640, Math.max(320, innerWidth - x));
}

export function readOneChatMode(): boolean {
  try {
    return window.localStorage.getItem("tavolen.oneChat") !== "false";
  } catch {
    return false;
  }
}

export function readLegacyThreadsList(): boolean {
  try {
    return window.localStorage.getItem("tavolen.legacyThreadsList") === "true";
  } catch {
    return false;
  }
}

export function userNameFrom(identity: unknown): string {
  if (typeof identity !== "string") return "";
  const match = /name:[ \t]*([^\n\r]*)/i.exec(identity);
  return match ? match[1].replace(/\*/g, "").trim() : "";
}

// The sidebar splitter at pointer position x: the rail's 64 pixels left of
// the sidebar are not part of its width.
export function sidebarWidthAt(x: number): number {
  return Math.min(460, Math.max(180, x - 64));
}
