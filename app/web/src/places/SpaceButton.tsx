// A space in a sidebar's list: opens it, and takes a Library file dragged
// from the active space when the move is possible.
import { useState } from "react";
import "./places.css";
import { SpaceAvatar } from "./SpaceAvatar";
import type { SpaceItem } from "./sidebarTypes";

export function SpaceButton({
  space,
  position,
  active,
  onOpen,
  acceptsDrop = false,
  onDropFile,
}: {
  space: SpaceItem;
  position: number;
  active?: boolean;
  onOpen: () => void;
  acceptsDrop?: boolean;
  onDropFile?: () => void;
}) {
  const [marked, setMarked] = useState(false);
  return (
    <button
      type="button"
      className={"vq-space-button" + (active ? " is-active" : "") + (marked ? " is-drop" : "")}
      data-slug={space.slug}
      onClick={onOpen}
      onDragOver={(e) => {
        if (!acceptsDrop) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setMarked(true);
      }}
      onDragLeave={(e) => {
        const into = e.relatedTarget as Node | null;
        if (!into || !e.currentTarget.contains(into)) setMarked(false);
      }}
      onDrop={(e) => {
        setMarked(false);
        if (!acceptsDrop) return;
        e.preventDefault();
        onDropFile?.();
      }}
    >
      <SpaceAvatar space={space} position={position} size={22} />
      <span className="vq-space-button__name">{space.name}</span>
    </button>
  );
}
