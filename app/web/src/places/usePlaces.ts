// The root's side of the spaces: their order, the switch under way with its
// error, and the space actions the sidebars call.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SpaceRecord } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import { spaceSwitchErrorText } from "./spaceSwitchError";
import { orderSpaces, readSpaceOrder, reorderedSlugs, writeSpaceOrder, type Placement } from "./spaceOrder";
import { NEW_SPACE_DRAFT_SLUG } from "./sidebarTypes";

export interface PlacesOptions {
  spaces: readonly SpaceRecord[];
  reloadSpaces: () => void;
  // The new-space page: opening it, and asking to leave it when it is open.
  newSpaceOpen: boolean;
  onNewSpace: () => void;
  confirmLeaveNewSpace: () => boolean;
  onActivated: (space: SpaceRecord) => void;
  onSwitching: () => void;
}

export function usePlaces(options: PlacesOptions) {
  const { spaces, reloadSpaces } = options;
  const [order, setOrder] = useState<string[]>(readSpaceOrder);
  const [pending, setPendingState] = useState<string | null>(null);
  const [switchError, setSwitchError] = useState<string | null>(null);
  const pendingRef = useRef<string | null>(null);
  const setPending = (slug: string | null) => {
    pendingRef.current = slug;
    setPendingState(slug);
  };
  const live = useRef(options);
  live.current = options;

  const ordered = useMemo(() => orderSpaces(spaces, order), [spaces, order]);
  const activeSlug = pending ?? (spaces.find((s) => s.active) ?? spaces[0])?.slug ?? null;

  // The switch is over once the core lists the space as active.
  useEffect(() => {
    if (pending !== null && spaces.some((s) => s.slug === pending && s.active)) setPending(null);
  }, [spaces, pending]);

  const openSpace = useCallback((slug: string) => {
    const o = live.current;
    if (slug === NEW_SPACE_DRAFT_SLUG) return o.onNewSpace();
    if (o.newSpaceOpen && !o.confirmLeaveNewSpace()) return;
    setPending(slug);
    setSwitchError(null);
    o.onSwitching();
    const space = o.spaces.find((s) => s.slug === slug);
    if (!space) return;
    sendRequest("spaces/activate", { slug }).then(
      () => {
        live.current.onActivated(space);
        live.current.reloadSpaces();
      },
      (error) => {
        if (pendingRef.current !== slug) return;
        setPending(null);
        setSwitchError(spaceSwitchErrorText(error));
      },
    );
  }, []);

  const reorderSpaces = useCallback(
    (dragged: string, target: string, placement: Placement) => {
      const next = reorderedSlugs(
        ordered.map((s) => s.slug),
        dragged,
        target,
        placement,
      );
      if (next === null) return;
      writeSpaceOrder(next);
      setOrder(next);
    },
    [ordered],
  );

  const change = useCallback(
    (method: "spaces/archive" | "spaces/restore" | "spaces/delete", slug: string) =>
      void sendRequest(method, { slug }).then(reloadSpaces, () => {}),
    [reloadSpaces],
  );

  const renameSpace = useCallback(
    (slug: string, name: string) => {
      const trimmed = name.trim();
      if (!trimmed) return;
      sendRequest("spaces/rename", { slug, name: trimmed }).then(reloadSpaces, () => {});
    },
    [reloadSpaces],
  );

  return {
    ordered,
    activeSlug,
    pendingSlug: pending,
    switchError,
    dismissSwitchError: useCallback(() => setSwitchError(null), []),
    openSpace,
    reorderSpaces,
    renameSpace,
    archiveSpace: useCallback((slug: string) => change("spaces/archive", slug), [change]),
    restoreSpace: useCallback((slug: string) => change("spaces/restore", slug), [change]),
    deleteSpace: useCallback((slug: string) => change("spaces/delete", slug), [change]),
  };
}
