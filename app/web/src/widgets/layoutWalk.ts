// Finds the widget nodes of the layout document, each with its JSON Pointer
// and where its frame floats.
import type { LayoutNode } from "../bridge/coreMethods";
import { CORNER_HOME, homeSlot, type WidgetHome } from "./widgetHome";
import { CONTAINER_KINDS, isWidgetKind } from "./widgetKinds";

export interface WidgetPlacement {
  node: LayoutNode;
  path: string;
  x: number;
  y: number;
  width?: number;
  height?: number;
  hidden: boolean;
  label: string;
}

function childrenOf(node: LayoutNode): LayoutNode[] {
  return Array.isArray(node.children) ? node.children : [];
}

// A known widget kind, or a leaf that is no container (drawn as unknown).
export function isWidgetNode(node: LayoutNode): boolean {
  return isWidgetKind(node.kind) || (childrenOf(node).length === 0 && !CONTAINER_KINDS.has(node.kind));
}

export function propsObject(node: LayoutNode): Record<string, unknown> {
  const props = node.props;
  return props !== null && typeof props === "object" && !Array.isArray(props) ? (props as Record<string, unknown>) : {};
}

const numberOr = (value: unknown): number | undefined => (typeof value === "number" ? value : undefined);

export function widgetLabel(node: LayoutNode): string {
  const title = propsObject(node).title;
  if (typeof title === "string" && title !== "") return title;
  if (node.kind === "code_mode") return "Custom widget";
  return node.kind.replace(/_/g, " ");
}

function placementOf(node: LayoutNode, path: string, found: number, home: WidgetHome): WidgetPlacement {
  const props = propsObject(node);
  const slot = homeSlot(home, found);
  return {
    node,
    path,
    x: numberOr(props._x) ?? slot.x,
    y: numberOr(props._y) ?? slot.y,
    width: numberOr(props._w),
    height: numberOr(props._h),
    hidden: props._hidden === true,
    label: widgetLabel(node),
  };
}

// Walks from the root in document order; a widget's children are not visited.
// Widgets without a stored place take the slots of `home` in that order.
export function findPlacements(root: LayoutNode | null | undefined, home: WidgetHome = CORNER_HOME): WidgetPlacement[] {
  const placements: WidgetPlacement[] = [];
  const visit = (node: LayoutNode, path: string) => {
    if (!node || typeof node !== "object" || typeof node.kind !== "string") return;
    if (isWidgetNode(node)) {
      placements.push(placementOf(node, path, placements.length, home));
      return;
    }
    childrenOf(node).forEach((child, i) => visit(child, path + "/children/" + i));
  };
  if (root) visit(root, "/root");
  return placements;
}
