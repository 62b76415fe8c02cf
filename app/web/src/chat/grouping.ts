import type { Message } from "./message";

export type ChatItem = { kind: "message"; message: Message; tools: Message[] } | { kind: "tools"; tools: Message[] };

// Tool messages join the nearest earlier assistant message or tool group;
// helper cards whose parent has a card in the list are drawn inside it.
export interface Grouped {
  items: ChatItem[];
  // helper cards drawn inside their parent's card, by parent agent id
  children: Map<string, Message[]>;
}

export function groupMessages(messages: Message[]): Grouped {
  const cardOf = new Map<string, Message>();
  for (const m of messages) if (m.role === "subagent" && m.agentId) cardOf.set(m.agentId, m);
  const nestedIn = new Map<string, string>();
  for (const m of messages) {
    if (m.role !== "subagent" || !m.parentAgentId || !cardOf.has(m.parentAgentId) || !m.agentId) continue;
    // cycle guard: the parent must not itself sit beneath this card
    const seen = new Set<string>([m.agentId]);
    let up: string | undefined = m.parentAgentId;
    let cyclic = false;
    while (up) {
      if (seen.has(up)) {
        cyclic = true;
        break;
      }
      seen.add(up);
      up = cardOf.get(up)?.parentAgentId;
    }
    if (!cyclic) nestedIn.set(m.id, m.parentAgentId);
  }
  const items: ChatItem[] = [];
  let lastNonSub: ChatItem | undefined;
  const children = new Map<string, Message[]>();
  for (const m of messages) {
    if (m.role === "tool") {
      if (lastNonSub && (lastNonSub.kind === "tools" || lastNonSub.message.role === "assistant")) {
        lastNonSub.tools.push(m);
      } else {
        lastNonSub = { kind: "tools", tools: [m] };
        items.push(lastNonSub);
      }
      continue;
    }
    const parent = nestedIn.get(m.id);
    if (parent !== undefined) {
      children.set(parent, [...(children.get(parent) ?? []), m]);
      continue;
    }
    const item: ChatItem = { kind: "message", message: m, tools: [] };
    items.push(item);
    if (m.role !== "subagent") lastNonSub = item;
  }
  return { items, children };
}
