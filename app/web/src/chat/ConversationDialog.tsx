import { useEffect, useState } from "react";
import { AgentActions } from "../agents/AgentRoster";
import { useAgents } from "../stores/agentStore";
import { parseAgentLabel, threadWorker } from "../stores/agents";
import { Dialog } from "../ui/Dialog";
import { ThreadChat } from "./ThreadChat";

export const STEER_BANNER_MS = 6000;

const STEER_BANNERS = {
  redirect: "Redirected — stopping the current step, picking up the new task.",
  cancel: "Canceled — this agent and its sub-agents are shutting down.",
} as const;

type SteerKind = keyof typeof STEER_BANNERS;

// Another conversation, read-only and live: a helper still at work goes on
// writing here. The agent working in the thread can be steered from the title.
export function ConversationDialog({
  threadId,
  title,
  open,
  onClose,
  userName,
  onOpenUrl,
  onOpenSettings = () => undefined,
}: {
  threadId: string;
  title: string;
  open: boolean;
  onClose: () => void;
  userName: string;
  onOpenUrl: (href: string) => void;
  onOpenSettings?: () => void;
}) {
  const { agents } = useAgents();
  const worker = threadWorker(agents ?? [], threadId);
  const [banner, setBanner] = useState<SteerKind | null>(null);
  useEffect(() => setBanner(null), [threadId, open]);
  useEffect(() => {
    if (!banner) return;
    const timer = setTimeout(() => setBanner(null), STEER_BANNER_MS);
    return () => clearTimeout(timer);
  }, [banner]);

  const heading = title.trim() || "Conversation";
  return (
    <Dialog
      title={
        <span className="conversation-dialog__title">
          {heading}
          {worker ? (
            <AgentActions
              agentId={worker.agentId}
              status={worker.status}
              isRoot={worker.parent === null}
              label={parseAgentLabel(worker.label).label}
              variant="bar"
              onSteered={setBanner}
            />
          ) : null}
        </span>
      }
      open={open}
      onClose={onClose}
      wide
    >
      {banner ? (
        <div className="conversation-dialog__banner" role="status">
          {STEER_BANNERS[banner]}
          <button className="vq-link" aria-label="Dismiss" onClick={() => setBanner(null)}>
            ✕
          </button>
        </div>
      ) : null}
      <div className="conversation-dialog__body" aria-label={heading}>
        <ThreadChat
          initialThreadId={threadId}
          active={open}
          readOnly
          userName={userName}
          onOpenSettings={onOpenSettings}
          onOpenUrl={onOpenUrl}
        />
      </div>
    </Dialog>
  );
}
