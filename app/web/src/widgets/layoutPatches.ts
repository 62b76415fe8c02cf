// The JSON Patch each user action on a widget sends to the core. The overlay
// never applies these itself; it reloads when the core announces the change.
import type { JsonPatchOperation } from "../bridge/coreMethods";
import type { WidgetPlacement } from "./layoutWalk";

export interface LayoutChange {
  reason: string;
  patch: JsonPatchOperation[];
}

// Adding a member under props fails when the node has no props object yet
// (absent props read as null), and the change would be lost; such a patch
// first creates props. Other non-object props are left for the core to refuse.
function setProps(placement: WidgetPlacement, members: Record<string, unknown>): JsonPatchOperation[] {
  const ops: JsonPatchOperation[] = [];
  const props = placement.node.props;
  if (props === null || props === undefined) ops.push({ op: "add", path: placement.path + "/props", value: {} });
  for (const [key, value] of Object.entries(members)) {
    ops.push({ op: "add", path: placement.path + "/props/" + key, value });
  }
  return ops;
}

export function moveChange(placement: WidgetPlacement, x: number, y: number): LayoutChange {
  return { reason: "move widget", patch: setProps(placement, { _x: Math.round(x), _y: Math.round(y) }) };
}

export function resizeChange(placement: WidgetPlacement, width: number, height: number): LayoutChange {
  return {
    reason: "resize widget",
    patch: setProps(placement, { _w: Math.round(width), _h: Math.round(height) }),
  };
}

export function hideChange(placement: WidgetPlacement): LayoutChange {
  return { reason: "close widget", patch: setProps(placement, { _hidden: true }) };
}

export function reopenChange(placement: WidgetPlacement): LayoutChange {
  return { reason: "reopen widget", patch: setProps(placement, { _hidden: false }) };
}

export function deleteChange(placement: WidgetPlacement): LayoutChange {
  return { reason: "delete widget", patch: [{ op: "remove", path: placement.path }] };
}
