import { useCallback, useEffect, useRef, useState } from "react";
import type { SpaceRecord } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";

export interface SpaceList {
  spaces: SpaceRecord[];
  archivedSpaces: SpaceRecord[];
  spacesLoaded: boolean;
  reloadSpaces: () => void;
}

// The spaces of the vault, listed at start and on request. Only the answer
// to the latest request is kept. With no active space, the first one is
// activated, once per space.
export function useSpaceList(): SpaceList {
  const [spaces, setSpaces] = useState<SpaceRecord[]>([]);
  const [archivedSpaces, setArchivedSpaces] = useState<SpaceRecord[]>([]);
  const [spacesLoaded, setSpacesLoaded] = useState(false);
  const mounted = useRef(true);
  const generation = useRef(0);
  const activated = useRef(new Set<string>());

  const reloadSpaces = useCallback(() => {
    const asked = ++generation.current;
    const settle = (items: SpaceRecord[]) => {
      if (!mounted.current || asked !== generation.current) return;
      setSpaces(items.filter((s) => s.status !== "archived"));
      setArchivedSpaces(items.filter((s) => s.status === "archived"));
      setSpacesLoaded(true);
    };
    sendRequest("spaces/list").then(
      (r) => settle(Array.isArray(r?.items) ? r.items : []),
      () => settle([]),
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    reloadSpaces();
    return () => {
      mounted.current = false;
    };
  }, [reloadSpaces]);

  useEffect(() => {
    if (!spacesLoaded || spaces.length === 0 || spaces.some((s) => s.active)) return;
    const first = spaces[0];
    if (activated.current.has(first.slug)) return;
    activated.current.add(first.slug);
    sendRequest("spaces/activate", { slug: first.slug }).then(reloadSpaces, reloadSpaces);
  }, [spaces, spacesLoaded, reloadSpaces]);

  return { spaces, archivedSpaces, spacesLoaded, reloadSpaces };
}
