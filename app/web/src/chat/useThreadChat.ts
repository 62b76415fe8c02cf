// A per-thread conversation: its own chat store, threads started on the
// first send, turns watched through the turn router.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { createChatStore, type ChatStore } from "./chatStore";
import { isTerminal } from "./turnEvents";
import { turnRouter } from "./turnRouter";

export interface ThreadChat {
  store: ChatStore;
  send: (text: string) => boolean;
  cancel: () => void;
  clear: () => void;
  ensureThread: () => Promise<string>;
  notify: (text: string) => void;
  respondApproval: (toolUseId: string, approve: boolean) => Promise<boolean>;
  switchTo: (threadId: string) => void;
  newChat: () => void;
}

export function useThreadChat(): ThreadChat & ReturnType<ChatStore["getSnapshot"]> {
  const watched = useRef(new Set<string>());
  const store = useMemo(
    () =>
      createChatStore({
        onTurnUnregister: (turnId) => {
          watched.current.delete(turnId);
          turnRouter.unwatchTurn(turnId);
        },
      }),
    [],
  );
  const starting = useRef(new Set<string>());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => {
    // Subscribe before the first send, so early events of a turn are kept.
    turnRouter.listen();
    const turns = watched.current;
    return () => {
      for (const turnId of turns) turnRouter.unwatchTurn(turnId);
      turns.clear();
    };
  }, []);

  const startThread = useCallback(
    async (key: string): Promise<string> => {
      const existing = store.threadIdOf(key);
      if (existing) return existing;
      const { threadId } = await sendRequest("thread/start", {});
      store.promote(key, threadId);
      return threadId;
    },
    [store],
  );

  const send = useCallback(
    (raw: string): boolean => {
      const text = raw.trim();
      const key = store.currentKey();
      if (!text || store.isCurrentBusy() || starting.current.has(key)) return false;
      starting.current.add(key);
      const assistantId = store.beginSend(key, text);
      void (async () => {
        try {
          const threadId = await startThread(key);
          const { turnId } = await sendRequest("turn/send", { threadId, text });
          store.bindTurn(key, assistantId, turnId);
          watched.current.add(turnId);
          turnRouter.watchTurn(turnId, (event) => {
            store.applyForegroundEvent(key, turnId, event);
            if (isTerminal(event)) {
              watched.current.delete(turnId);
              turnRouter.unwatchTurn(turnId);
            }
          });
        } catch (error) {
          store.sendFailed(key, assistantId, "error: " + errorMessage(error));
        } finally {
          starting.current.delete(key);
        }
      })();
      return true;
    },
    [store, startThread],
  );

  const cancel = useCallback(() => {
    const turnId = store.currentActiveTurn();
    if (!turnId) return;
    sendRequest("turn/cancel", { turnId }).catch(() => {});
    watched.current.delete(turnId);
    turnRouter.unwatchTurn(turnId);
    store.cancelCurrent(turnId);
  }, [store]);

  const respondApproval = useCallback(
    async (toolUseId: string, approve: boolean): Promise<boolean> => {
      const agentId = store.approvalAgentId(toolUseId);
      store.dropApproval(toolUseId);
      try {
        await sendRequest("turn/approve", agentId ? { toolUseId, approve, agentId } : { toolUseId, approve });
        return true;
      } catch {
        return false;
      }
    },
    [store],
  );

  // A thread not yet shown here is resumed and its messages read; a thread
  // that cannot be read shows empty.
  const switchTo = useCallback(
    (threadId: string) => {
      if (!store.switchToThread(threadId).needsResume) return;
      const key = store.currentKey();
      sendRequest("thread/resume", { threadId })
        .then(() => sendRequest("thread/messages", { thread_id: threadId }))
        .then(
          (r) => store.setResumed(key, r?.messages ?? []),
          () => store.setResumed(key, []),
        );
    },
    [store],
  );

  return {
    ...snapshot,
    store,
    send,
    cancel,
    clear: useCallback(() => store.clear(), [store]),
    ensureThread: useCallback(() => startThread(store.currentKey()), [store, startThread]),
    notify: useCallback((text: string) => void store.appendLocal("system", text), [store]),
    respondApproval,
    switchTo,
    newChat: useCallback(() => store.newChat(), [store]),
  };
}
