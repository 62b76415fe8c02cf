// Answering a live turn's approval ("turn/approve"), for the stream and the
// per-thread conversation alike. The card leaves only once the core has
// taken the answer: a failed answer keeps it, with the error, because the
// turn still waits at its gate and the card is the user's only way to
// answer it.
import type { SendRequest } from "../bridge/requests";
import type { ApprovalAnswer } from "./ChatApprovals";
import type { ChatStore } from "./chatStore";
import { approveParams } from "./turnEvents";

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function answerTurnApproval(
  store: ChatStore,
  request: SendRequest,
  toolUseId: string,
  approve: boolean,
  reason?: string,
  editedInput?: unknown,
): Promise<ApprovalAnswer> {
  // The slot that shows the card: the user may switch threads meanwhile.
  const key = store.currentKey();
  const agentId = store.approvalAgentId(toolUseId);
  try {
    await request("turn/approve", approveParams(toolUseId, approve, reason, agentId, editedInput));
  } catch (error) {
    return { ok: false, error: message(error) };
  }
  store.dropApproval(toolUseId, key);
  return { ok: true };
}
