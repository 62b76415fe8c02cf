import { parseChatLink } from "../markdown/links";

export type LinkTarget =
  | { kind: "agent"; agentId: string; threadId?: string }
  | { kind: "thread"; threadId: string }
  | { kind: "file"; path: string }
  | { kind: "web"; url: string }
  | { kind: "path"; path: string; relative: boolean }
  | { kind: "none" };

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function stripQuery(text: string): string {
  return text.replace(/[?#].*$/s, "");
}

// What a link in a message points at, in the order the open-link action tries.
export function classifyLink(href: string): LinkTarget {
  const chat = parseChatLink(href);
  if (chat) return chat;
  const trimmed = href.trim();
  if (/^(tavolen-agent|tavolen-thread):/i.test(trimmed)) return { kind: "none" };
  if (/^file:\/\//i.test(trimmed)) {
    const rest = trimmed.slice(7);
    const slash = rest.indexOf("/");
    const path = decode(stripQuery(slash >= 0 ? rest.slice(slash) : ""));
    return path.startsWith("/") ? { kind: "file", path } : { kind: "none" };
  }
  if (/^https?:\/\//i.test(trimmed)) return { kind: "web", url: trimmed };
  if (trimmed.startsWith("//")) return { kind: "web", url: "https:" + trimmed };
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(trimmed)) return { kind: "none" };
  const path = decode(stripQuery(trimmed));
  if (!path) return { kind: "none" };
  if (path.startsWith("/")) return { kind: "path", path, relative: false };
  return { kind: "path", path: path.replace(/^\.\//, ""), relative: true };
}
