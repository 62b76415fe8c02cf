// A per-thread conversation: its own chat store, threads started on the
// first send, turns watched through the turn router. For every thread it
// holds, the turns the core runs there by itself and the events of the
// helpers it started reach the store too.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { subscribeAgents } from "../stores/agentStore";
import { isFinished } from "../stores/agents";
import type { ApprovalAnswer } from "./ChatApprovals";
import { createChatStore, type ChatStore } from "./chatStore";
import { isTerminal } from "./turnEvents";
import { answerTurnApproval } from "./turnApproval";
import { turnRouter, type HelperHandler, type ServerTurnHandler } from "./turnRouter";

export interface ThreadChat {
  store: ChatStore;
  send: (text: string) => boolean;
  cancel: () => void;
  clear: () => void;
  ensureThread: () => Promise<string>;
  notify: (text: string) => void;
  switchTo: (threadId: string) => void;
  durableAssistantNotice: (text: string) => Promise<void>;
  respondApproval: (
    toolUseId: string,
    approve: boolean,
    reason?: string,
    editedInput?: unknown,
  ) => Promise<ApprovalAnswer>;
}

interface ThreadHandlers {
  server: ServerTurnHandler;
  helper: HelperHandler;
}

export function useThreadChat(): ThreadChat & ReturnType<ChatStore["getSnapshot"]> {
  const watched = useRef(new Set<string>());
  const tracked = useRef(new Map<string, ThreadHandlers>());
  const store = useMemo(() => {
    const untrack = (threadId: string) => {
      const handlers = tracked.current.get(threadId);
      if (!handlers) return;
      tracked.current.delete(threadId);
      turnRouter.unregisterServerTurnHandler(threadId, handlers.server);
      turnRouter.unregisterHelperHandler(threadId, handlers.helper);
    };
    const chat: ChatStore = createChatStore({
      onTurnUnregister: (turnId) => {
        watched.current.delete(turnId);
        turnRouter.unwatchTurn(turnId);
      },
      onThreadTracked: (threadId) => {
        untrack(threadId);
        const handlers: ThreadHandlers = {
          server: (turnId, event) => chat.applyServerEvent(threadId, turnId, event),
          helper: (agentId, label, parentAgentId, turnId, event) =>
            chat.applySubagentEvent(threadId, agentId, label, parentAgentId, turnId, event),
        };
        tracked.current.set(threadId, handlers);
        turnRouter.registerServerTurnHandler(threadId, handlers.server);
        turnRouter.registerHelperHandler(threadId, handlers.helper);
      },
      onThreadUntracked: untrack,
    });
    return chat;
  }, []);
  const starting = useRef(new Set<string>());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => {
    // Subscribe before the first send, so early events of a turn are kept.
    turnRouter.listen();
    const turns = watched.current;
    const threads = tracked.current;
    // Helper cards stop their "working…" once their agent has finished.
    const stopAgents = subscribeAgents((state) =>
      store.settleFinishedSubagents((state.agents ?? []).filter((a) => isFinished(a.status)).map((a) => a.agentId)),
    );
    return () => {
      stopAgents();
      for (const turnId of turns) turnRouter.unwatchTurn(turnId);
      turns.clear();
      for (const [threadId, handlers] of threads) {
        turnRouter.unregisterServerTurnHandler(threadId, handlers.server);
        turnRouter.unregisterHelperHandler(threadId, handlers.helper);
      }
      threads.clear();
    };
  }, [store]);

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
    (toolUseId: string, approve: boolean, reason?: string, editedInput?: unknown): Promise<ApprovalAnswer> =>
      answerTurnApproval(store, sendRequest, toolUseId, approve, reason, editedInput),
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

  const ensureThread = useCallback(() => startThread(store.currentKey()), [store, startThread]);

  // Shown at once, then recorded in the thread so it stays part of it.
  const durableAssistantNotice = useCallback(
    async (text: string) => {
      store.appendLocal("assistant", text);
      try {
        const threadId = await ensureThread();
        await sendRequest("thread/append_notice", { threadId, text });
      } catch {
        // shown here already; the transcript just lacks it
      }
    },
    [store, ensureThread],
  );

  return {
    ...snapshot,
    store,
    send,
    cancel,
    clear: useCallback(() => store.clear(), [store]),
    ensureThread,
    notify: useCallback((text: string) => void store.appendLocal("system", text), [store]),
    switchTo,
    durableAssistantNotice,
    respondApproval,
  };
}
