// The active space's projects, split into active and archived. They reload
// after every project action and, debounced, when files under the space's
// projects folder change.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ProjectRecord } from "../bridge/coreMethods";
import { onNotification, sendRequest } from "../bridge/requests";
import { isSameOrInside } from "../files/treeRules";

export const PROJECTS_RELOAD_DELAY_MS = 200;

export interface Projects {
  active: ProjectRecord[];
  archived: ProjectRecord[];
  reload: () => Promise<void>;
}

export function useProjects(space: { slug: string; path: string } | null): Projects {
  const [lists, setLists] = useState<{ active: ProjectRecord[]; archived: ProjectRecord[] }>({
    active: [],
    archived: [],
  });
  const slug = space?.slug ?? null;
  const path = space?.path ?? "";
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    if (slug === null) {
      setLists({ active: [], archived: [] });
      return;
    }
    try {
      const r = await sendRequest("projects/list", { space: slug });
      const items = Array.isArray(r?.items) ? r.items : [];
      if (live.current)
        setLists({
          active: items.filter((p) => p.status !== "archived"),
          archived: items.filter((p) => p.status === "archived"),
        });
    } catch {
      if (live.current) setLists({ active: [], archived: [] });
    }
  }, [slug]);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    if (!path) return;
    const folder = path + "/projects";
    let timer = 0;
    const stop = onNotification((n) => {
      if (n.method !== "fs/changed" || typeof n.params?.path !== "string") return;
      if (!isSameOrInside(n.params.path, folder)) return;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => void reload(), PROJECTS_RELOAD_DELAY_MS);
    });
    return () => {
      stop();
      window.clearTimeout(timer);
    };
  }, [path, reload]);

  return { ...lists, reload };
}
