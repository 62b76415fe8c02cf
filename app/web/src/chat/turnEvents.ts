// Small rules of turn events shared by the router and the chat store.
import type { TurnApproveParams } from "../bridge/coreMethods";
import type { TextChunks } from "../markdown/textChunks";
import type { TurnEvent } from "./turnEvent";

export const TERMINAL_KINDS = new Set(["completed", "canceled", "error"]);

export function isTerminal(event: TurnEvent): boolean {
  return TERMINAL_KINDS.has(event.kind);
}

const WHITE_AT_END = /\s$/u;
const WHITE_AT_START = /^\s/u;

// Whether a space goes between a text ending in `last` and a delta that
// starts a new output item: two items read as one text.
function spaceBefore(last: string, delta: string, newItem: boolean): boolean {
  return newItem && last.length > 0 && delta.length > 0 && !WHITE_AT_END.test(last) && !WHITE_AT_START.test(delta);
}

export function joinDelta(text: string, delta: string, newItem: boolean): string {
  return text + (spaceBefore(text.slice(-1), delta, newItem) ? " " : "") + delta;
}

// joinDelta for a text kept in chunks: only its last character is read.
export function appendDelta(text: TextChunks, delta: string, newItem: boolean): TextChunks {
  return (spaceBefore(text.lastChar(), delta, newItem) ? text.append(" ") : text).append(delta);
}

const ACTIVITY_RULES: [string[], string][] = [
  [["browser"], "Browsing the web…"],
  [["shell"], "Running a command…"],
  [["fs_", "apply_patch"], "Working with files…"],
  [["memory"], "Recalling memory…"],
  [["workflow"], "Running a workflow…"],
  [["mutate_ui", "widget"], "Updating the dashboard…"],
  [["skill"], "Using a skill…"],
];

export function activityLabel(name: string): string {
  const lower = name.toLowerCase();
  for (const [needles, label] of ACTIVITY_RULES) if (needles.some((n) => lower.includes(n))) return label;
  return "Working…";
}

export function approveParams(
  toolUseId: string,
  approve: boolean,
  reason: string | undefined,
  agentId?: string,
  editedInput?: unknown,
): TurnApproveParams {
  const params: TurnApproveParams = { toolUseId, approve, reason };
  if (agentId !== undefined) params.agentId = agentId;
  if (editedInput !== undefined) params.editedInput = editedInput;
  return params;
}
