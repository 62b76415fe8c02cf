// Which link targets from model text survive: our own chat links and file
// links, and otherwise only relative targets and a few harmless schemes.

const OWN_PREFIXES = ["file:", "tavolen-thread:", "tavolen-agent:"];
const SAFE_SCHEMES = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

export function safeLinkTarget(href: string): string {
  const trimmed = href.trim();
  const lower = trimmed.toLowerCase();
  if (OWN_PREFIXES.some((p) => lower.startsWith(p))) return trimmed;
  const colon = trimmed.indexOf(":");
  const firstBreak = trimmed.search(/[/?#]/);
  if (colon === -1 || (firstBreak !== -1 && firstBreak < colon)) return trimmed;
  const scheme = lower.slice(0, colon);
  return SAFE_SCHEMES.has(scheme) ? trimmed : "";
}

export function makeThreadLink(threadId: string): string | undefined {
  const id = threadId.trim();
  if (!id) return undefined;
  return "tavolen-thread:" + encodeId(id);
}

export function makeAgentLink(agentId: string, threadId: string): string | undefined {
  const agent = agentId.trim();
  const thread = threadId.trim();
  if (!agent || !thread) return undefined;
  return "tavolen-agent:" + encodeId(agent) + "?thread=" + encodeId(thread);
}

function encodeId(id: string): string {
  return encodeURIComponent(id).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export type ChatLink = { kind: "agent"; agentId: string; threadId?: string } | { kind: "thread"; threadId: string };

export function parseChatLink(href: string): ChatLink | undefined {
  const trimmed = href.trim();
  const lower = trimmed.toLowerCase();
  if (lower.startsWith("tavolen-agent:")) {
    const rest = trimmed.slice("tavolen-agent:".length);
    const q = rest.indexOf("?");
    const agentId = decode(q >= 0 ? rest.slice(0, q) : rest).trim();
    if (!agentId) return undefined;
    const query = new URLSearchParams(q >= 0 ? rest.slice(q + 1) : "");
    const thread = (query.get("thread") ?? "").trim();
    return thread ? { kind: "agent", agentId, threadId: thread } : { kind: "agent", agentId };
  }
  if (lower.startsWith("tavolen-thread:")) {
    const threadId = decode(trimmed.slice("tavolen-thread:".length)).trim();
    return threadId ? { kind: "thread", threadId } : undefined;
  }
  return undefined;
}
