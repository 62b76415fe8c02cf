// One task file as the task page holds it: loaded, reloaded whenever the
// core reports a change of exactly this file, and written through one chain
// so that two saves never overlap.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, onNotification, sendRequest } from "../bridge/requests";
import { parseTaskFile, serializeTaskFile, type TaskFile } from "./taskFile";
import { taskTimestamp } from "./taskOperations";

export function useTaskPage(path: string) {
  const [task, setTask] = useState<TaskFile | null>(null);
  // A failed read and a failed action are kept apart: the reload a change
  // notice starts (often the failed action's own roll-back) clears only the
  // read's error, so the action's stays until the next action.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setError] = useState<string | null>(null);
  // The text the file held when last read (or written), the previous text of
  // every write.
  const raw = useRef<string>("");
  const chain = useRef<Promise<void>>(Promise.resolve());
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const reply = await sendRequest("fs/readFile", { path });
      if (mine !== generation.current) return;
      const text = typeof reply?.content === "string" ? reply.content : "";
      raw.current = text;
      setTask(parseTaskFile(text, path));
      setLoadError(null);
    } catch (failure) {
      if (mine === generation.current) setLoadError("Could not open task: " + errorMessage(failure));
    }
  }, [path]);

  useEffect(() => {
    setTask(null);
    setLoadError(null);
    setError(null);
    void load();
    const stop = onNotification((n) => {
      if (n.method === "fs/changed" && n.params?.path === path) void load();
    });
    // Answers that arrive after unmounting are dropped.
    const loads = generation;
    return () => {
      stop();
      loads.current++;
    };
  }, [load, path]);

  // Shows the task at once and queues its write behind the pending ones.
  const save = useCallback(
    (next: TaskFile): Promise<void> => {
      const updated = { ...next, updatedAt: taskTimestamp() };
      setTask(updated);
      const write = chain.current.then(async () => {
        const content = serializeTaskFile(updated, raw.current);
        try {
          await sendRequest("fs/writeFile", { path, content });
          raw.current = content;
          setError(null);
        } catch (failure) {
          setError("Could not update task: " + errorMessage(failure));
        }
      });
      chain.current = write;
      return write;
    },
    [path],
  );

  // Resolves once every write queued so far has ended.
  const settled = useCallback(() => chain.current, []);

  return { task, setTask, error: actionError ?? loadError, setError, save, settled, reload: load };
}
