// The root's side of the spaces: their order, the switch under way with its
// error, and the space actions the sidebars call.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SpaceRecord } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import { spaceSwitchErrorText } from "./spaceSwitchError";
import { orderSpaces, readSpaceOrder, reorderedSlugs, writeSpaceOrder, type Placement } from "./spaceOrder";
import { NEW_SPACE_DRAFT_SLUG, type SpaceItem } from "./sidebarTypes";

const NEW_SPACE_DRAFT: SpaceItem = {
  slug: NEW_SPACE_DRAFT_SLUG,
  name: "New space",
  path: "",
  active: false,
  status: "active",
};

export interface PlacesOptions {
  spaces: readonly SpaceRecord[];
  reloadSpaces: () => void;
  // The new-space page: opening it, asking to leave it when it is open, and
  // closing it once the user has agreed to leave.
  newSpaceOpen: boolean;
  onNewSpace: () => void;
  confirmLeaveNewSpace: () => boolean;
  closeNewSpace: () => void;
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
  // What the sidebars list: while the new-space page is open it stands at the
  // end as a placeholder that reopens the page.
  const listed = useMemo(
    (): readonly SpaceItem[] => (options.newSpaceOpen ? [...ordered, NEW_SPACE_DRAFT] : ordered),
    [ordered, options.newSpaceOpen],
  );
  const activeSlug = pending ?? (spaces.find((s) => s.active) ?? spaces[0])?.slug ?? null;

  // The switch is over once the core lists the space as active.
  useEffect(() => {
    if (pending !== null && spaces.some((s) => s.slug === pending && s.active)) setPending(null);
  }, [spaces, pending]);

  // Leaving the new-space page discards what was typed there: only with the
  // user's consent, and the page closes.
  const leaveNewSpace = useCallback((): boolean => {
    const o = live.current;
    if (!o.newSpaceOpen) return true;
    if (!o.confirmLeaveNewSpace()) return false;
    o.closeNewSpace();
    return true;
  }, []);

  // A failed activation shows only while its space is still the one awaited.
  const failed = useCallback((slug: string, error: unknown) => {
    if (pendingRef.current !== slug) return;
    setPending(null);
    setSwitchError(spaceSwitchErrorText(error));
  }, []);

  const openSpace = useCallback(
    (slug: string) => {
      const o = live.current;
      if (slug === NEW_SPACE_DRAFT_SLUG) return o.onNewSpace();
      if (!leaveNewSpace()) return;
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
        (error) => failed(slug, error),
      );
    },
    [leaveNewSpace, failed],
  );

  // A space just created is not in the list yet: it is awaited and activated
  // all the same, and the list reloads either way.
  const enterCreatedSpace = useCallback(
    (slug: string) => {
      setPending(slug);
      setSwitchError(null);
      live.current.onSwitching();
      sendRequest("spaces/activate", { slug }).then(
        () => live.current.reloadSpaces(),
        (error) => {
          failed(slug, error);
          live.current.reloadSpaces();
        },
      );
    },
    [failed],
  );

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
    listed,
    activeSlug,
    pendingSlug: pending,
    switchError,
    dismissSwitchError: useCallback(() => setSwitchError(null), []),
    openSpace,
    enterCreatedSpace,
    leaveNewSpace,
    reorderSpaces,
    renameSpace,
    archiveSpace: useCallback((slug: string) => change("spaces/archive", slug), [change]),
    restoreSpace: useCallback((slug: string) => change("spaces/restore", slug), [change]),
    deleteSpace: useCallback((slug: string) => change("spaces/delete", slug), [change]),
  };
}
