// A prompt handed over by a page (a task's "Write with Tavolen"): posted once
// per hand-off, while the conversation is shown, as the assistant's durable
// notice, with the page's breadcrumb drawn above it. Both conversations, the
// stream and a thread's chat, take hand-offs the same way.
import { useEffect, useRef, useState } from "react";
import type { Message } from "./message";
import { messageLength } from "./messageText";
import { PageContextBreadcrumb } from "./PageContextBreadcrumb";
import type { PageContext } from "./pageContext";

export interface PromptHandoffRequest {
  text: string;
  context: PageContext;
  nonce: number;
}

// What a message list draws before a message: the breadcrumb above the last
// assistant message that is the posted prompt.
export type BeforeMessage = (message: Message) => React.ReactNode;

export function usePromptHandoff(
  handoff: PromptHandoffRequest | undefined,
  active: boolean,
  post: (text: string) => void,
  messages: readonly Message[],
): BeforeMessage {
  const posted = useRef<number | null>(null);
  const [chip, setChip] = useState<{ text: string; context: PageContext } | null>(null);
  const postNow = useRef(post);
  postNow.current = post;
  useEffect(() => {
    if (!handoff || !active || handoff.nonce === posted.current) return;
    posted.current = handoff.nonce;
    setChip({ text: handoff.text, context: handoff.context });
    postNow.current(handoff.text);
  }, [handoff, active]);
  const above = chip
    ? [...messages]
        .reverse()
        .find((m) => m.role === "assistant" && messageLength(m) === chip.text.length && m.text === chip.text)
    : undefined;
  return (m) => (m === above && chip ? <PageContextBreadcrumb context={chip.context} /> : null);
}
