// What a conversation asks of the user below its messages: the approvals of
// its live turns (a helper launch that needs review as an editable task card),
// the queued approvals of its own agents, and "Proposing task card…" while the
// assistant drafts one. The stream and the per-thread conversation share it.
import { useState } from "react";
import { ApprovalCard } from "../approvals/ApprovalCard";
import { ApprovalItem } from "../approvals/EscalationsView";
import { useApprovals } from "../stores/approvalsStore";
import { useAgents } from "../stores/agentStore";
import { needsTaskCard } from "../tasks/taskCard";
import { TaskCardProposal } from "../tasks/TaskCardProposal";
import { proposingTaskCard } from "../tasks/proposingTaskCard";
import type { ChatSnapshot } from "./chatStore";
import { queueItemOf, queuedInThreadScope, queuedRequesterLabel } from "./queuedApprovals";

export interface ApprovalAnswer {
  ok: boolean;
  error?: string;
}

export interface ChatApprovalsProps {
  snapshot: Pick<ChatSnapshot, "messages" | "busy" | "pendingApprovals" | "threadId">;
  // Answers a live turn's approval ("turn/approve").
  respond: (toolUseId: string, approve: boolean, reason?: string, editedInput?: unknown) => Promise<ApprovalAnswer>;
  // Posts what became of a queued helper launch in this conversation.
  onHandoffNotice: (text: string) => void;
}

export function ChatApprovals({ snapshot, respond, onHandoffNotice }: ChatApprovalsProps) {
  const queue = useApprovals().approvals;
  const roster = useAgents().agents;
  const [errors, setErrors] = useState<Record<string, string>>({});
  const record = (toolUseId: string, answer: ApprovalAnswer) =>
    setErrors((current) => {
      const next = { ...current };
      if (answer.ok) delete next[toolUseId];
      else next[toolUseId] = answer.error ?? "";
      return next;
    });
  const answer = async (toolUseId: string, approve: boolean, editedInput?: unknown) => {
    const result = await respond(toolUseId, approve, undefined, editedInput);
    record(toolUseId, result);
    return result.ok;
  };

  const cards = snapshot.pendingApprovals.filter((a) => needsTaskCard(a));
  const plain = snapshot.pendingApprovals.filter((a) => !needsTaskCard(a));
  const queued = queuedInThreadScope(queue ?? [], roster ?? [], snapshot.threadId);
  const queuedCards = queued.filter((a) => needsTaskCard(a)).length;
  const proposing = cards.length === 0 && queuedCards === 0 && snapshot.busy && proposingTaskCard(snapshot.messages);
  return (
    <>
      {cards.map((a, i) => (
        <TaskCardProposal
          key={a.toolUseId}
          input={a.input}
          index={i + 1}
          total={cards.length}
          onRespond={(_decision, edited) => answer(a.toolUseId, true, edited)}
        />
      ))}
      {plain.map((a) => (
        <ApprovalCard
          key={a.toolUseId}
          name={a.name}
          input={a.input}
          agentLabel="Tavolen"
          error={errors[a.toolUseId]}
          onRespond={(approve) => answer(a.toolUseId, approve)}
        />
      ))}
      {queued.map((a) => (
        <ApprovalItem
          key={"queued:" + String(a.queueRowId)}
          item={queueItemOf(a)}
          reload={() => undefined}
          agentLabel={queuedRequesterLabel(a, roster ?? [], snapshot.threadId)}
          onHandoffNotice={onHandoffNotice}
        />
      ))}
      {proposing ? (
        <div className="task-card__proposing" role="status">
          Proposing task card…
          <div className="task-card__bar" />
        </div>
      ) : null}
    </>
  );
}
