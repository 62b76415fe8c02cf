// The collapsed rail's spaces: a click opens one, and dragging one above or
// below another reorders them.
import { useState } from "react";
import { SpaceAvatar } from "./SpaceAvatar";
import type { Placement } from "./spaceOrder";
import type { SpaceItem } from "./sidebarTypes";

export function RailSpaceList({
  spaces,
  activeSlug,
  onOpenSpace,
  onReorderSpaces,
}: {
  spaces: readonly SpaceItem[];
  activeSlug: string | null;
  onOpenSpace: (slug: string) => void;
  onReorderSpaces: (dragged: string, target: string, placement: Placement) => void;
}) {
  const [dragged, setDragged] = useState<string | null>(null);
  const [mark, setMark] = useState<{ slug: string; placement: Placement } | null>(null);
  const clear = () => {
    setDragged(null);
    setMark(null);
  };
  return (
    <div className="vq-rail-spaces">
      {spaces.map((space, i) => (
        <button
          key={space.slug}
          type="button"
          draggable
          className={
            "vq-rail-space" +
            (space.slug === activeSlug ? " is-active" : "") +
            (mark?.slug === space.slug ? " is-mark-" + mark.placement : "")
          }
          title={space.name}
          aria-label={space.name}
          aria-current={space.slug === activeSlug ? "true" : undefined}
          data-slug={space.slug}
          onClick={() => onOpenSpace(space.slug)}
          onDragStart={(e) => {
            e.dataTransfer.effectAllowed = "move";
            e.dataTransfer.setData("text/plain", space.slug);
            setDragged(space.slug);
          }}
          onDragOver={(e) => {
            if (dragged === null || dragged === space.slug) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = "move";
            const box = e.currentTarget.getBoundingClientRect();
            const placement: Placement = e.clientY < box.top + box.height / 2 ? "before" : "after";
            if (mark?.slug !== space.slug || mark.placement !== placement) setMark({ slug: space.slug, placement });
          }}
          onDragLeave={(e) => {
            const into = e.relatedTarget as Node | null;
            if (into && e.currentTarget.contains(into)) return;
            setMark((m) => (m?.slug === space.slug ? null : m));
          }}
          onDrop={(e) => {
            e.preventDefault();
            if (dragged !== null && mark?.slug === space.slug) onReorderSpaces(dragged, space.slug, mark.placement);
            clear();
          }}
          onDragEnd={clear}
        >
          <SpaceAvatar space={space} position={i} size={24} />
        </button>
      ))}
    </div>
  );
}
