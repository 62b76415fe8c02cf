import { useEffect, useMemo, useSyncExternalStore } from "react";
import { sendRequest } from "../bridge/requests";
import { subscribeAgents } from "../stores/agentStore";
import { isFinished } from "../stores/agents";
import { ASSISTANT_NOTICE_REQUEST } from "./assistantNotice";
import { FRESH_START_EVENT, FRESH_START_REQUEST, readFreshStart, writeFreshStart } from "./freshStart";
import { StreamController } from "./streamController";
import { turnRouter } from "./turnRouter";
import { onNotification } from "../bridge/requests";

export function createStreamController(): StreamController {
  return new StreamController({
    request: sendRequest,
    watchTurn: (turnId, handler) => turnRouter.watchTurn(turnId, handler),
    unwatchTurn: (turnId) => turnRouter.unwatchTurn(turnId),
    registerHelper: (threadId, handler) => turnRouter.registerHelperHandler(threadId, handler),
    unregisterHelper: (threadId, handler) => turnRouter.unregisterHelperHandler(threadId, handler),
    readFresh: readFreshStart,
    writeFresh: writeFreshStart,
    now: () => Date.now(),
  });
}

// Wires one controller to the page: history, live entries, fresh-start
// requests and the finished-agents sync; re-renders on every change.
export function useStreamChat(): StreamController {
  const controller = useMemo(createStreamController, []);
  useSyncExternalStore(controller.subscribe, controller.getVersion);
  useEffect(() => {
    // Listening before anything is sent: a turn's first events may come
    // before the answer to "turn/send".
    turnRouter.listen();
    void controller.loadInitial();
    const stopEntries = onNotification((n) => {
      if (n.method === "stream/entry" && n.params?.entry) controller.ingestLive([n.params.entry]);
    });
    const stopAgents = subscribeAgents((state) => {
      controller.store.settleFinishedSubagents(
        (state.agents ?? []).filter((a) => isFinished(a.status)).map((a) => a.agentId),
      );
    });
    const onRequest = () => void controller.freshStart();
    const onFresh = () => controller.refresh();
    const onNotice = (event: Event) => {
      const text = (event as CustomEvent<unknown>).detail;
      if (typeof text === "string" && text) void controller.durableAssistantNotice(text);
    };
    window.addEventListener(FRESH_START_REQUEST, onRequest);
    window.addEventListener(FRESH_START_EVENT, onFresh);
    window.addEventListener(ASSISTANT_NOTICE_REQUEST, onNotice);
    return () => {
      stopEntries();
      stopAgents();
      window.removeEventListener(FRESH_START_REQUEST, onRequest);
      window.removeEventListener(FRESH_START_EVENT, onFresh);
      window.removeEventListener(ASSISTANT_NOTICE_REQUEST, onNotice);
      controller.dispose();
    };
  }, [controller]);
  return controller;
}
