import type { StreamEntry } from "./streamEntries";

// A message the user sent that the live area still shows: in flight, or kept
// after its turn failed.
export interface LiveUserMessage {
  text: string;
  // The thread "turn/send" answered with; null until it answered.
  threadId: string | null;
  // The highest seq loaded when the message was sent: its durable copy
  // comes after it.
  afterSeq: number;
}

function sameText(a: string, b: string): boolean {
  return a.trim() === b.trim();
}

// The seqs of the durable "user_turn" entries that repeat a message the live
// area still shows, so that each message shows once, wherever the entry came
// from (a live notification or a page loaded again). In order, each live
// message claims the first entry not yet claimed that has its text, comes
// after the message was sent and belongs to its thread (any thread while
// that is not known).
export function echoedEntrySeqs(entries: readonly StreamEntry[], live: readonly LiveUserMessage[]): Set<number> {
  const claimed = new Set<number>();
  for (const message of live) {
    const echo = entries.find(
      (e) =>
        e.kind === "user_turn" &&
        e.seq > message.afterSeq &&
        !claimed.has(e.seq) &&
        (message.threadId === null || e.threadId === message.threadId) &&
        typeof e.content === "string" &&
        sameText(e.content, message.text),
    );
    if (echo) claimed.add(echo.seq);
  }
  return claimed;
}
