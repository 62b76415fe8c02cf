// A button that counts the running agents of a scope and opens their roster
// in a dialog. The dialog stays open while the count drops to none, so the
// user can read how the last one ended.
import { useState } from "react";
import { useAgents } from "../stores/agentStore";
import { isRootAgentId, scopeFilter } from "../stores/agents";
import { Dialog } from "../ui/Dialog";
import { AgentRoster } from "./AgentRoster";

export function RunningAgentsButton({
  scope,
  className,
  text,
  title,
  onOpenThread,
}: {
  scope: Set<string>;
  className: string;
  // The button's text for a running count of at least one.
  text: (running: number) => string;
  title: string;
  onOpenThread: (threadId: string, title: string) => void;
}) {
  const { agents } = useAgents();
  const [open, setOpen] = useState(false);
  // A conversation's root is the conversation itself, not one of its agents.
  const running = scopeFilter(agents ?? [], scope).filter(
    (a) => a.status === "running" && !isRootAgentId(a.agentId),
  ).length;
  if (running === 0 && !open) return null;
  return (
    <>
      {running > 0 ? (
        <button className={className} onClick={() => setOpen(true)}>
          <span className="pulse-dot" />
          {text(running)}
        </button>
      ) : null}
      <Dialog title={title} open={open} onClose={() => setOpen(false)}>
        <AgentRoster
          scopeIds={scope}
          onOpenThread={(threadId, label) => {
            setOpen(false);
            onOpenThread(threadId, label);
          }}
        />
      </Dialog>
    </>
  );
}

export const agentCount = (n: number): string => n + " agent" + (n === 1 ? "" : "s");
