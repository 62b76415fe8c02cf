import { useEffect, useRef, useState } from "react";
import type { ApprovalsRespondParams } from "../bridge/coreMethods";
import { onNotification, sendRequest, errorMessage } from "../bridge/requests";
import { reloadApprovals, useApprovals } from "../stores/approvalsStore";
import type { QueueItem } from "../stores/queueItem";
import { useAgents } from "../stores/agentStore";
import { parseAgentLabel } from "../stores/agents";
import { requestAssistantNotice } from "../chat/assistantNotice";
import { handoffNoticeText, handoffOutcome } from "../tasks/handoffMessages";
import { needsTaskCard } from "../tasks/taskCard";
import { TaskCardProposal } from "../tasks/TaskCardProposal";
import { ApprovalCard } from "./ApprovalCard";
import { payloadMember, payloadText } from "./toolNames";

const KIND_LABELS: Record<string, string> = {
  tool_call: "Tool approval",
  skill_proposal: "New skill",
  workflow_proposal: "New workflow",
  project_proposal: "New project",
  core_diff: "Profile update",
};

export function kindLabel(kind: string): string {
  return Object.prototype.hasOwnProperty.call(KIND_LABELS, kind) ? KIND_LABELS[kind] : kind;
}

const identityCache = new Map<string, Promise<string>>();

function CoreDiffPreview({ payload }: { payload: unknown }) {
  const slot = payloadText(payloadMember(payload, "slot"));
  const [current, setCurrent] = useState("");
  useEffect(() => {
    let promise = identityCache.get(slot);
    if (!promise) {
      promise = sendRequest("identity/get").then(
        // The payload names the profile section it would change.
        (r: Record<string, unknown> | null) => payloadText(r?.[slot]),
        () => "",
      );
      identityCache.set(slot, promise);
    }
    let live = true;
    promise.then((text) => live && setCurrent(text));
    return () => {
      live = false;
    };
  }, [slot]);
  const gist = payloadText(payloadMember(payload, "gist"));
  return (
    <div className="proposal">
      <div>
        slot <code>{slot}</code>
      </div>
      <div className="proposal__diff">
        <div>
          <div className="vq-section-label">current</div>
          <pre>{current || "(empty)"}</pre>
        </div>
        <div>
          <div className="vq-section-label">proposed addition</div>
          <pre>{payloadText(payloadMember(payload, "addition"))}</pre>
        </div>
      </div>
      {gist ? <div>{"from: " + gist}</div> : null}
    </div>
  );
}

export function ProposalPreview({ kind, payload }: { kind: string; payload: unknown }) {
  switch (kind) {
    case "skill_proposal":
      return (
        <div className="proposal">
          <div className="proposal__title">{payloadText(payloadMember(payload, "name"))}</div>
          {payloadText(payloadMember(payload, "description")) ? (
            <div className="proposal__sub">{payloadText(payloadMember(payload, "description"))}</div>
          ) : null}
          {payloadText(payloadMember(payload, "body")) ? (
            <pre>{payloadText(payloadMember(payload, "body"))}</pre>
          ) : null}
          {payloadMember(payload, "occurrences") ? (
            <div>{"seen " + payloadText(payloadMember(payload, "occurrences")) + "×"}</div>
          ) : null}
        </div>
      );
    case "workflow_proposal":
      return (
        <div className="proposal">
          <div className="proposal__title">{payloadText(payloadMember(payload, "name"))}</div>
          <div className="proposal__sub">{payloadText(payloadMember(payload, "description"))}</div>
          {payloadMember(payload, "trigger") !== undefined && payloadMember(payload, "trigger") !== null ? (
            <div>
              cron <code>{payloadText(payloadMember(payloadMember(payload, "trigger"), "spec"))}</code>
            </div>
          ) : null}
          <pre>{payloadText(payloadMember(payload, "body"))}</pre>
        </div>
      );
    case "project_proposal":
      return (
        <div className="proposal">
          <div className="proposal__title">{payloadText(payloadMember(payload, "name"))}</div>
          <div className="proposal__sub">{payloadText(payloadMember(payload, "goal"))}</div>
          {Array.isArray(payloadMember(payload, "chats")) ? (
            <ul>
              {(payloadMember(payload, "chats") as unknown[]).map((c: unknown, i: number) => (
                <li key={i}>{payloadText(c)}</li>
              ))}
            </ul>
          ) : null}
        </div>
      );
    case "core_diff":
      return <CoreDiffPreview payload={payload} />;
    default:
      return <pre className="proposal">{JSON.stringify(payload, null, 2)}</pre>;
  }
}

// After a queued task card was answered: what became of the hand-off, told
// in the conversation (by default the one in the chat panel).
function postHandoffNotice(decision: string, answer: unknown, post: (text: string) => void): void {
  const approved = payloadMember(answer, "approvedTool");
  const status = payloadMember(approved, "status");
  const result = payloadMember(approved, "result");
  const reason = payloadMember(approved, "reason");
  const outcome = handoffOutcome(decision, typeof status === "string" ? status : undefined, result != null);
  post(handoffNoticeText(outcome, result, typeof reason === "string" ? reason : undefined));
}

export function ApprovalItem({
  item,
  reload,
  agentLabel,
  onHandoffNotice = requestAssistantNotice,
}: {
  item: QueueItem;
  reload: () => void;
  agentLabel?: string;
  onHandoffNotice?: (text: string) => void;
}) {
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState("");
  const [parseError, setParseError] = useState<string | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const pendingRef = useRef(false);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  // Answers the item; `onAnswered` sees the core's answer before the list
  // reloads.
  const respond = async (
    action: string,
    payload?: unknown,
    editedInput?: unknown,
    onAnswered?: (answer: unknown) => void,
  ): Promise<boolean> => {
    if (pendingRef.current) return false;
    pendingRef.current = true;
    setPending(action);
    setActionError(null);
    const params: ApprovalsRespondParams = { id: item.id, action };
    if (action === "edit_then_approve") params.payload = payload;
    if (editedInput !== undefined) params.editedInput = editedInput;
    try {
      const answer = await sendRequest("approvals/respond", params);
      onAnswered?.(answer);
    } catch (error) {
      pendingRef.current = false;
      if (mounted.current) {
        setPending(null);
        setActionError(errorMessage(error));
      }
      return false;
    }
    pendingRef.current = false;
    reload();
    void reloadApprovals();
    if (mounted.current) {
      setPending(null);
      setActionError(null);
    }
    return true;
  };

  const payload = item.payload;
  const call = { name: payloadText(payloadMember(payload, "name")), input: payloadMember(payload, "input") };
  if (item.kind === "tool_call" && needsTaskCard(call)) {
    return (
      <div className="approval-item">
        <TaskCardProposal
          input={call.input}
          index={1}
          total={1}
          onRespond={(decision, edited) =>
            respond("approve", undefined, edited, (answer) => postHandoffNotice(decision, answer, onHandoffNotice))
          }
        />
        {actionError ? <div className="approval-item__error">{actionError}</div> : null}
      </div>
    );
  }
  if (item.kind === "tool_call") {
    return (
      <div className="approval-item">
        <div className="vq-section-label">Tool approval</div>
        {typeof payloadMember(payload, "reason") === "string" ? (
          <div className="approval-item__reason">{payloadText(payloadMember(payload, "reason"))}</div>
        ) : null}
        <ApprovalCard
          name={payloadText(payloadMember(payload, "name"))}
          input={payloadMember(payload, "input")}
          agentLabel={agentLabel}
          onRespond={(approve) => respond(approve ? "approve" : "decline")}
        />
        {actionError ? <div className="approval-item__error">{actionError}</div> : null}
      </div>
    );
  }
  const disabled = pending !== null;
  return (
    <div className="approval-item">
      <div className="vq-section-label">{kindLabel(item.kind)}</div>
      {editing ? (
        <textarea
          className="approval-item__edit"
          rows={8}
          value={editText}
          onChange={(e) => setEditText(e.target.value)}
        />
      ) : (
        <ProposalPreview kind={item.kind} payload={payload} />
      )}
      {editing && parseError ? <div className="approval-item__error">{"invalid JSON: " + parseError}</div> : null}
      <div className="approval-item__actions">
        {editing ? (
          <>
            <button
              className="vq-button vq-button--primary"
              disabled={disabled}
              onClick={() => {
                let parsed: unknown;
                try {
                  parsed = JSON.parse(editText);
                } catch (error) {
                  setParseError(errorMessage(error));
                  return;
                }
                setParseError(null);
                void respond("edit_then_approve", parsed).then((ok) => ok && mounted.current && setEditing(false));
              }}
            >
              Save &amp; approve
            </button>
            <button className="vq-button" disabled={disabled} onClick={() => setEditing(false)}>
              Cancel
            </button>
          </>
        ) : (
          <>
            <button
              className="vq-button vq-button--primary"
              disabled={disabled}
              onClick={() => void respond("approve")}
            >
              Approve
            </button>
            <button
              className="vq-button"
              disabled={disabled}
              onClick={() => {
                setEditText(JSON.stringify(payload, null, 2));
                setParseError(null);
                setEditing(true);
              }}
            >
              Edit
            </button>
            <button className="vq-button" disabled={disabled} onClick={() => void respond("decline")}>
              Decline
            </button>
            <button
              className="vq-button vq-button--danger"
              disabled={disabled}
              onClick={() => void respond("decline_forever")}
            >
              Decline forever
            </button>
          </>
        )}
      </div>
      {actionError ? <div className="approval-item__error">{actionError}</div> : null}
    </div>
  );
}

export function ApprovalList() {
  const [items, setItems] = useState<QueueItem[] | null>(null);
  const [failed, setFailed] = useState(false);
  const { agents } = useAgents();
  const seq = useRef(0);
  const load = () => {
    const mine = ++seq.current;
    sendRequest("approvals/list", { status: "pending" }).then(
      (r) => {
        if (mine !== seq.current) return;
        setItems(Array.isArray(r?.items) ? r.items : []);
        setFailed(false);
      },
      () => mine === seq.current && setFailed(true),
    );
  };
  useEffect(() => {
    load();
    return onNotification((n) => {
      if (n.method === "approvals/added") load();
    });
  }, []);
  if (failed) return <div className="approval-list__state">approvals unavailable</div>;
  if (items === null) return <div className="approval-list__state">loading…</div>;
  if (items.length === 0) return <div className="approval-list__state">No pending approvals.</div>;
  const labelOf = (agentId: unknown) => {
    const agent = agents?.find((a) => a.agentId === agentId);
    return agent ? parseAgentLabel(agent.label).label : undefined;
  };
  return (
    <div className="approval-list">
      {items.map((item) => (
        <ApprovalItem
          key={String(item.id)}
          item={item}
          reload={load}
          agentLabel={item.kind === "tool_call" ? labelOf(payloadMember(item.payload, "agentId")) : undefined}
        />
      ))}
    </div>
  );
}

export function EscalationsView() {
  const { approvals, count } = useApprovals();
  const pending = count > 0 || (approvals?.length ?? 0) > 0;
  return (
    <div className="escalations">
      <div className="escalations__inner">
        <div className="escalations__head">
          <span className="escalations__label">Escalations</span>
          {pending ? (
            <span className="escalations__pill">
              <span className="dot" /> Blocked
            </span>
          ) : null}
        </div>
        <h1 className="escalations__title">{pending ? "Waiting for your call" : "You're all caught up"}</h1>
        <div className="vq-card">
          {pending ? (
            <ApprovalList />
          ) : (
            <div className="escalations__empty">
              <div>Nothing needs you right now.</div>
              <div className="escalations__hint">Approvals and risky steps will appear here when an agent pauses.</div>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
