// Finds the widget nodes of the layout document, each with its JSON Pointer
// and where its frame floats.
import type { LayoutNode } from "../bridge/coreMethods";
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

const FIRST_OFFSET = 16;
const STACK_STEP = 100;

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

function placementOf(node: LayoutNode, path: string, found: number): WidgetPlacement {
  const props = propsObject(node);
  return {
    node,
    path,
    x: numberOr(props._x) ?? FIRST_OFFSET,
    y: numberOr(props._y) ?? FIRST_OFFSET + STACK_STEP * found,
    width: numberOr(props._w),
    height: numberOr(props._h),
    hidden: props._hidden === true,
    label: widgetLabel(node),
  };
}

// Walks from the root in document order; a widget's children are not visited.
export function findPlacements(root: LayoutNode | null | undefined): WidgetPlacement[] {
  const placements: WidgetPlacement[] = [];
  const visit = (node: LayoutNode, path: string) => {
    if (!node || typeof node !== "object" || typeof node.kind !== "string") return;
    if (isWidgetNode(node)) {
      placements.push(placementOf(node, path, placements.length));
      return;
    }
    childrenOf(node).forEach((child, i) => visit(child, path + "/children/" + i));
  };
  if (root) visit(root, "/root");
  return placements;
}
