import { useCallback, useState } from "react";
import { requestFreshStart } from "../chat/freshStart";
import type { StreamJump } from "../chat/streamJump";

export interface ConversationDialogState {
  threadId: string;
  title: string;
  open: boolean;
}

interface ChatTargetDeps {
  // One running conversation (the stream) rather than a thread per chat.
  oneChat: boolean;
  titles: Map<string, string>;
  reloadThreads: () => void;
  showWorkspace: () => void;
  expandChat: () => void;
}

// Where conversations open and what the chat panel is handed: in the
// one-chat mode a thread opens in a dialog and quotes seed the stream's
// composer; otherwise the panel shows the chosen thread.
export function useChatTargets({ oneChat, titles, reloadThreads, showWorkspace, expandChat }: ChatTargetDeps) {
  // Per-thread mode: the thread the chat panel shows, and a quote for its composer.
  const [activeThread, setActiveThread] = useState<string | null>(null);
  const [quote, setQuote] = useState<string | undefined>(undefined);
  const [streamJump, setStreamJump] = useState<StreamJump | undefined>(undefined);
  const [streamSeed, setStreamSeed] = useState<{ text: string; nonce: number } | undefined>(undefined);
  const [dialog, setDialog] = useState<ConversationDialogState | null>(null);

  const openThread = useCallback(
    (threadId: string, title?: string) => {
      const name = title?.trim() || titles.get(threadId) || "";
      if (name) titles.set(threadId, name);
      if (oneChat) {
        setDialog({ threadId, title: name, open: true });
        return;
      }
      showWorkspace();
      setActiveThread(threadId);
    },
    [oneChat, titles, showWorkspace],
  );
  const threadChange = useCallback(
    (threadId: string | null) => {
      setActiveThread(threadId);
      if (threadId !== null) reloadThreads();
    },
    [reloadThreads],
  );
  // Either way the workspace shows, with the chat where the new conversation starts.
  const newChat = useCallback(() => {
    showWorkspace();
    if (oneChat) requestFreshStart();
    else setActiveThread(null);
  }, [oneChat, showWorkspace]);
  const quoteIntoChat = useCallback(
    (text: string) => {
      showWorkspace();
      expandChat();
      if (oneChat) setStreamSeed({ text, nonce: Date.now() });
      else setQuote(text);
    },
    [oneChat, showWorkspace, expandChat],
  );
  const jumpStream = useCallback(
    (jump: StreamJump) => {
      expandChat();
      setStreamJump(jump);
    },
    [expandChat],
  );
  const quoteConsumed = useCallback(() => setQuote(undefined), []);
  const closeDialog = useCallback(() => setDialog(null), []);

  return {
    activeThread,
    quote,
    streamJump,
    streamSeed,
    dialog,
    openThread,
    threadChange,
    newChat,
    quoteIntoChat,
    jumpStream,
    quoteConsumed,
    closeDialog,
  };
}
