import { useState } from "react";
import { approvalSentence, hasDetails } from "./toolNames";

export interface ApprovalCardProps {
  name: string;
  input: unknown;
  agentLabel?: string;
  // Truthy when the host has taken the decision: the card then stays disabled
  // until the host removes it.
  onRespond: (approve: boolean) => Promise<unknown>;
  error?: string | null;
}

export function ApprovalCard({ name, input, agentLabel, onRespond, error }: ApprovalCardProps) {
  const [busy, setBusy] = useState(false);
  const respond = (approve: boolean) => {
    if (busy) return;
    setBusy(true);
    onRespond(approve).then(
      (handled) => {
        if (!handled) setBusy(false);
      },
      () => setBusy(false),
    );
  };
  return (
    <div className="approval-card" role="group" aria-label="Approval">
      <div className="approval-card__title" title={name}>
        {approvalSentence(name, input, agentLabel)}
      </div>
      {hasDetails(input) && (
        <details className="approval-card__details">
          <summary>Show details</summary>
          <pre>{JSON.stringify(input, null, 2)}</pre>
        </details>
      )}
      <div className="approval-card__actions">
        <button className="vq-button vq-button--primary" disabled={busy} onClick={() => respond(true)}>
          Approve
        </button>
        <button className="vq-button" disabled={busy} onClick={() => respond(false)}>
          Decline
        </button>
      </div>
      {error ? (
        <div className="approval-card__error" role="alert">
          {error}
        </div>
      ) : null}
    </div>
  );
}
