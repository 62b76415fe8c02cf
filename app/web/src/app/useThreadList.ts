import { useCallback, useEffect, useRef, useState } from "react";
import type { ThreadSummary } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { isRootAgentId } from "../stores/agents";

export interface ThreadList {
  threads: ThreadSummary[];
  // The titles seen so far, kept when a thread drops out of the list.
  titles: Map<string, string>;
  reloadThreads: () => void;
}

// The latest threads, listed at start and again when a thread gets its
// title or a turn of the user's own agent completes.
export function useThreadList(): ThreadList {
  const [threads, setThreads] = useState<ThreadSummary[]>([]);
  const titles = useRef(new Map<string, string>()).current;
  const mounted = useRef(true);

  const reloadThreads = useCallback(() => {
    sendRequest("thread/list", { limit: 40 }).then(
      (r) => {
        if (!mounted.current) return;
        const list = r?.threads ?? [];
        for (const t of list) if (t.title && t.title.trim()) titles.set(t.threadId, t.title.trim());
        setThreads(list);
      },
      () => mounted.current && setThreads([]),
    );
  }, [titles]);

  useEffect(() => {
    mounted.current = true;
    reloadThreads();
    return () => {
      mounted.current = false;
    };
  }, [reloadThreads]);

  useEffect(
    () =>
      onNotification((n) => {
        if (n.method === "thread/titled") reloadThreads();
        else if (n.method === "turn/event" && n.params?.event?.kind === "completed") {
          const agentId = n.params.agentId;
          if (agentId === undefined || agentId === null || isRootAgentId(agentId)) reloadThreads();
        }
      }),
    [reloadThreads],
  );

  return { threads, titles, reloadThreads };
}
