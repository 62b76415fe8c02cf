// What ties a per-thread chat to the root: each change of the shown thread is
// reported back, and a quote handed over lands in the composer.
import { useEffect, useRef, type RefObject } from "react";

export interface ThreadPanelChat {
  threadId: string | null;
}

export interface ThreadPanelOptions {
  onThreadChange?: (threadId: string | null) => void;
  quote?: string;
  onQuoteConsumed?: () => void;
  setInput: (update: (input: string) => string) => void;
  inputRef: RefObject<HTMLTextAreaElement | null>;
}

// The composer's text with a quote added: the quote and a blank line, after
// what was typed and a blank line.
export function withQuote(input: string, quote: string): string {
  return input ? input + "\n\n" + quote + "\n\n" : quote + "\n\n";
}

export function useThreadPanel(chat: ThreadPanelChat, options: ThreadPanelOptions) {
  const live = useRef({ chat, options });
  live.current = { chat, options };
  const { quote } = options;

  const shown = chat.threadId;
  useEffect(() => live.current.options.onThreadChange?.(shown), [shown]);

  useEffect(() => {
    if (!quote) return;
    const o = live.current.options;
    o.setInput((input) => withQuote(input, quote));
    o.onQuoteConsumed?.();
    // The caret goes to the end once the new text is in the field.
    requestAnimationFrame(() => {
      const field = live.current.options.inputRef.current;
      if (!field) return;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    });
  }, [quote]);
}
