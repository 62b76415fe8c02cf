// What every left column is handed by the root: the spaces in the user's
// order, the counts, and the navigation callbacks.
import type { SpaceRecord } from "../bridge/coreMethods";
import type { Placement } from "./spaceOrder";

export type SpaceItem = Pick<SpaceRecord, "slug" | "name" | "path" | "active" | "status"> &
  Partial<Pick<SpaceRecord, "icon" | "theme" | "goal">>;

export const NEW_SPACE_DRAFT_SLUG = "__new-space-draft__";

export type NavView = "home" | "escalation" | "review" | null;

export interface SpacesNavigation {
  spaces: readonly SpaceItem[];
  activeSlug: string | null;
  escalationCount: number;
  reviewCount: number;
  onOpenSpace: (slug: string) => void;
  onReorderSpaces: (dragged: string, target: string, placement: Placement) => void;
  onNewSpace: () => void;
  onOpenHome: () => void;
  onOpenEscalations: () => void;
  onOpenReview: () => void;
  onOpenSettings: () => void;
}
