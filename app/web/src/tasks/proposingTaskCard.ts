import type { Message } from "../chat/message";
import { needsTaskCard } from "./taskCard";

// Whether the running turn is about to propose a task card: after the last
// user message the model called draft_task_card, or a spawn_agent that
// needs a card and has no result yet.
export function proposingTaskCard(messages: Message[]): boolean {
  let lastUser = -1;
  messages.forEach((m, i) => {
    if (m.role === "user") lastUser = i;
  });
  const tools = messages.slice(lastUser + 1).filter((m) => m.role === "tool");
  const cardSpawns = tools.filter(
    (m) => m.text === "spawn_agent" && needsTaskCard({ name: m.text, input: m.toolInput }),
  );
  const drafting = tools.some((m) => m.text === "draft_task_card");
  if (!drafting && cardSpawns.length === 0) return false;
  return cardSpawns.every((m) => m.toolResult === undefined);
}
