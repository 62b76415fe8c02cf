// The workspace's spaces sidebar: navigation, the spaces in the user's
// order with the active one as its card, and the settings footer.
import { useEffect, useRef, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { readTreeSort, writeTreeSort, type FileTreeSort } from "../files/treeSort";
import { NewSpaceButton, PrimaryNav, SettingsFooter } from "./Navigation";
import type { TrackerTarget } from "./ProjectBlock";
import { SpaceButton } from "./SpaceButton";
import { SpaceCard } from "./SpaceCard";
import { acceptsLibraryDrop, moveLibraryFile, type LibraryDrag } from "./projectActions";
import type { SpaceItem, SpacesNavigation } from "./sidebarTypes";

export const STATUS_CLEAR_MS = 6000;

export interface WorkspacePlaces {
  selectedEditor: string | null;
  selectedTracker: string | null;
  onOpenFile: (path: string) => void;
  onPathChanged: (from: string, to: string) => void;
  onOpenTracker: (target: TrackerTarget) => void;
  onDeleteSpace: (slug: string) => void;
}

export function SpacesSidebar({ nav, places }: { nav: SpacesNavigation; places: WorkspacePlaces }) {
  const [sort, setSort] = useState<FileTreeSort>(readTreeSort);
  const [status, setStatus] = useState<string | null>(null);
  const [drag, setDrag] = useState<LibraryDrag | null>(null);
  const active: SpaceItem | undefined = nav.spaces.find((s) => s.slug === nav.activeSlug);
  const libraryRoot = active?.path ? active.path + "/library" : "";

  // A switch of space leaves nothing of the last one's Library behind.
  useEffect(() => {
    setStatus(null);
    setDrag(null);
  }, [libraryRoot]);

  useEffect(() => {
    if (status === null) return;
    const timer = window.setTimeout(() => setStatus(null), STATUS_CLEAR_MS);
    return () => window.clearTimeout(timer);
  }, [status]);

  const dropping = useRef(false);
  const dropOn = async (target: SpaceItem) => {
    if (!drag || dropping.current) return;
    dropping.current = true;
    try {
      setStatus(await moveLibraryFile(sendRequest, drag, target, places.onPathChanged));
    } finally {
      dropping.current = false;
      setDrag(null);
    }
  };

  return (
    <div className="vq-sidebar" data-sidebar="spaces">
      <PrimaryNav
        current={null}
        escalationCount={nav.escalationCount}
        reviewCount={nav.reviewCount}
        onOpenHome={nav.onOpenHome}
        onOpenEscalations={nav.onOpenEscalations}
        onOpenReview={nav.onOpenReview}
      />
      <div className="vq-divider" />
      <div className="vq-section-head">
        <span className="vq-section-label is-top">Spaces</span>
        <span className="vq-section-head__spacer" />
        <NewSpaceButton onNewSpace={nav.onNewSpace} />
      </div>
      {nav.spaces.map((space, i) =>
        space.slug === nav.activeSlug ? (
          <SpaceCard
            key={space.slug + "\n" + space.path}
            space={space}
            position={i}
            sort={sort}
            onSort={(s) => {
              setSort(s);
              writeTreeSort(s);
            }}
            status={status}
            onStatus={setStatus}
            selectedEditor={places.selectedEditor}
            selectedTracker={places.selectedTracker}
            onOpenFile={places.onOpenFile}
            onPathChanged={places.onPathChanged}
            onOpenTracker={places.onOpenTracker}
            onDeleteSpace={places.onDeleteSpace}
            onLibraryDrag={setDrag}
          />
        ) : (
          <SpaceButton
            key={space.slug}
            space={space}
            position={i}
            onOpen={() => nav.onOpenSpace(space.slug)}
            acceptsDrop={acceptsLibraryDrop(drag, space)}
            onDropFile={() => void dropOn(space)}
          />
        ),
      )}
      <div className="vq-sidebar__spacer" />
      <SettingsFooter onOpenSettings={nav.onOpenSettings} />
    </div>
  );
}
