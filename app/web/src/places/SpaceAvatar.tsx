import { avatarColours, avatarInitial } from "./spaceAvatar";
import type { SpaceItem } from "./sidebarTypes";

export function SpaceAvatar({ space, position, size }: { space: SpaceItem; position: number; size: number }) {
  const { tint, ink } = avatarColours(position);
  return (
    <span
      className="vq-avatar"
      aria-hidden="true"
      style={{ width: size, height: size, background: tint, color: ink, fontSize: Math.round(size * 0.5) }}
    >
      {avatarInitial(space)}
    </span>
  );
}
