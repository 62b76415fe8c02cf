import { useCallback, useEffect, useRef, useState } from "react";
import type { ConversationHit, RecallAnswer, RecallFactEditParams } from "../bridge/coreMethods";

export const SEARCH_DELAY_MS = 200;
export const RECALL_DELAY_MS = 250;

export interface PaletteSources {
  searchMessages: (query: string) => Promise<ConversationHit[]>;
  recall?: (query: string) => Promise<RecallAnswer>;
  editFact?: (params: RecallFactEditParams) => Promise<{ ok: boolean }>;
}

export interface FactEdit {
  text?: string;
  deleted?: boolean;
}

export function answerCounts(answer: RecallAnswer | null): answer is RecallAnswer {
  return !!answer && answer.kind === "answer" && !!answer.summary;
}

// Each hit once: the first of hits with the same thread and turn is kept.
export function uniqueHits(hits: ConversationHit[] | undefined): ConversationHit[] {
  const seen = new Set<string>();
  const out: ConversationHit[] = [];
  for (const hit of Array.isArray(hits) ? hits : []) {
    const key = hit.threadId + "\u0000" + hit.turnIndex;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(hit);
  }
  return out;
}

// What the palette searches besides its commands: past messages, or with
// recall on what the assistant remembers. Only the latest query's answers
// are applied; a wait restarts on every keystroke.
export function usePaletteSearch(query: string, sources: PaletteSources) {
  const recallOn = !!sources.recall;
  const [hits, setHits] = useState<ConversationHit[]>([]);
  const [answer, setAnswer] = useState<RecallAnswer | null>(null);
  const [recalling, setRecalling] = useState(false);
  const [edits, setEdits] = useState<Map<number, FactEdit>>(new Map());
  const [failed, setFailed] = useState<Set<number>>(new Set());
  const generation = useRef(0);
  const latestQuery = useRef(query);
  latestQuery.current = query;
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;

  const runRecall = useCallback((text: string, token: number) => {
    const recall = sourcesRef.current.recall;
    if (!recall) return;
    setRecalling(true);
    recall(text).then(
      (a) => {
        if (token !== generation.current) return;
        setAnswer(a && typeof a === "object" ? a : null);
        setEdits(new Map());
        setFailed(new Set());
        setRecalling(false);
      },
      () => {
        if (token !== generation.current) return;
        setAnswer(null);
        setRecalling(false);
      },
    );
  }, []);

  useEffect(() => {
    const token = ++generation.current;
    const long = query.trim().length >= 3;
    if (!long) {
      setHits([]);
      setAnswer(null);
      setRecalling(false);
      return;
    }
    if (recallOn) {
      setRecalling(true);
      const timer = window.setTimeout(() => runRecall(query, token), RECALL_DELAY_MS);
      return () => window.clearTimeout(timer);
    }
    const timer = window.setTimeout(() => {
      sourcesRef.current.searchMessages(query).then(
        (found) => token === generation.current && setHits(Array.isArray(found) ? found : []),
        () => token === generation.current && setHits([]),
      );
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [query, recallOn, runRecall]);

  // A failed edit takes the local change back, marks the fact and asks
  // again for the current query.
  const editFailed = useCallback(
    (factId: number) => {
      setEdits((m) => {
        const next = new Map(m);
        next.delete(factId);
        return next;
      });
      setFailed((s) => new Set(s).add(factId));
      if (latestQuery.current.trim().length >= 3) runRecall(latestQuery.current, generation.current);
    },
    [runRecall],
  );

  const sendEdit = useCallback(
    (factId: number, params: RecallFactEditParams) => {
      const edit = sourcesRef.current.editFact;
      if (!edit) return;
      edit(params).then(
        (r) => {
          if (r && r.ok === true)
            setFailed((s) => {
              const next = new Set(s);
              next.delete(factId);
              return next;
            });
          else editFailed(factId);
        },
        () => editFailed(factId),
      );
    },
    [editFailed],
  );

  const commitEdit = useCallback(
    (factId: number, oldText: string, newText: string) => {
      const text = newText.trim();
      if (!text || text === oldText) return;
      setEdits((m) => new Map(m).set(factId, { text }));
      sendEdit(factId, { factId, text });
    },
    [sendEdit],
  );

  const deleteFact = useCallback(
    (factId: number) => {
      setEdits((m) => new Map(m).set(factId, { deleted: true }));
      sendEdit(factId, { factId, delete: true });
    },
    [sendEdit],
  );

  const shownHits = recallOn ? uniqueHits(answer?.fallbackHits) : hits;
  return { recallOn, hits: shownHits, answer, recalling, edits, failed, commitEdit, deleteFact };
}
