import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { sendRequest, errorMessage } from "../bridge/requests";
import { useAgents } from "../stores/agentStore";
import {
  agentTree,
  canceledCount,
  hasRunningDescendant,
  isFinished,
  parseAgentLabel,
  scopeFilter,
  steeringRules,
  type AgentNode,
} from "../stores/agents";
import { shellLogStore, startShellLog } from "./shellLogStore";
import { browserFrameStore, browserGroupOf, startBrowserFrames } from "./browserFrameStore";
import { AgentBrowserView } from "./AgentBrowserView";
import { Dialog } from "../ui/Dialog";

export const CANCEL_TIMEOUT_MS = 6000;

export function RedirectDialog({
  agentId,
  label,
  onClose,
  onRedirected,
}: {
  agentId: string;
  label: string;
  onClose: () => void;
  onRedirected: () => void;
}) {
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    const task = text.trim();
    if (!task || sending) return;
    setSending(true);
    try {
      await sendRequest("agent/redirect", { agentId, task });
      setText("");
      onRedirected();
      onClose();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };
  return (
    <Dialog title={"Redirect " + label} open onClose={() => !sending && onClose()}>
      <p>
        This interrupts what the agent is doing now and hands it this task instead — its prior work stays in context.
      </p>
      <label className="vq-field">
        New task — what should it do instead?
        <textarea autoFocus rows={2} value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      {error ? <div className="vq-error">{error}</div> : null}
      <div className="vq-dialog__actions">
        <button className="vq-button" disabled={sending} onClick={onClose}>
          Cancel
        </button>
        <button className="vq-button vq-button--primary" disabled={!text.trim() || sending} onClick={send}>
          Redirect
        </button>
      </div>
    </Dialog>
  );
}

export function AgentActions({
  agentId,
  status,
  isRoot,
  label,
  variant,
  onSteered,
}: {
  agentId: string;
  status: string;
  isRoot: boolean;
  label: string;
  variant: "row" | "bar";
  onSteered?: (kind: "cancel" | "redirect") => void;
}) {
  const rules = steeringRules(status, isRoot, agentId);
  const [cancelling, setCancelling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [redirecting, setRedirecting] = useState(false);
  useEffect(() => setCancelling(false), [status]);
  useEffect(() => {
    if (!cancelling) return;
    const timer = setTimeout(() => setCancelling(false), CANCEL_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [cancelling]);
  const showSteer = !(variant === "row" && isFinished(status));
  if (!showSteer && !cancelling && !error) return null;
  const cancel = async () => {
    if (!window.confirm("Cancel this agent? Any sub-agents it started will be stopped too. This can't be undone."))
      return;
    setCancelling(true);
    setError(null);
    try {
      const result = await sendRequest("agent/cancel", { agentId });
      if (canceledCount(result) === 0) {
        setError("Nothing to cancel — this agent has already finished.");
        setCancelling(false);
      } else onSteered?.("cancel");
    } catch (e) {
      setError(errorMessage(e));
      setCancelling(false);
    }
  };
  return (
    <span className={"agent-actions agent-actions--" + variant} onClick={(e) => e.stopPropagation()}>
      {showSteer && (
        <>
          <button
            className="vq-button"
            aria-label="Redirect agent"
            title={rules.canRedirect ? "Redirect — stop the current step and do this instead" : rules.reason}
            disabled={!rules.canRedirect || cancelling}
            onClick={() => {
              if (cancelling) return;
              setError(null);
              setRedirecting(true);
            }}
          >
            Redirect
          </button>
          <button
            className="vq-button vq-button--danger"
            aria-label="Cancel agent"
            title={rules.canCancel ? "Cancel agent and its subtree" : rules.reason}
            disabled={!rules.canCancel || cancelling}
            onClick={cancel}
          >
            {cancelling ? <span className="spinner" /> : null}Cancel
          </button>
        </>
      )}
      {error ? (
        <button
          className="agent-actions__error"
          aria-label="Action failed — dismiss"
          title={error}
          onClick={() => setError(null)}
        >
          ⚠
        </button>
      ) : null}
      {redirecting ? (
        <RedirectDialog
          agentId={agentId}
          label={label}
          onClose={() => setRedirecting(false)}
          onRedirected={() => onSteered?.("redirect")}
        />
      ) : null}
    </span>
  );
}

export function AgentShellLog({ agentId }: { agentId: string }) {
  startShellLog();
  useSyncExternalStore(shellLogStore.subscribe, () => shellLogStore.entriesFor(agentId));
  const entries = shellLogStore.entriesFor(agentId);
  return (
    <div className="shell-log">
      {entries.length === 0 ? <i>Waiting for the next command…</i> : null}
      {entries.map((e, i) => (
        <div key={e.toolUseId + i}>
          {e.command ? <b>{"▸ " + e.command}</b> : null}
          {e.output ? <pre className={e.isError ? "vq-error" : ""}>{e.output}</pre> : null}
          {!e.done ? (
            <span className="muted">
              <span className="spinner" /> running…
            </span>
          ) : null}
        </div>
      ))}
    </div>
  );
}

type OutputPanel = "shell" | "browser" | null;

// Tells the roster while this row's live browser view is open.
function useReportScreencast(agentId: string, open: boolean, report: (agentId: string, open: boolean) => void) {
  useEffect(() => {
    if (!open) return;
    report(agentId, true);
    return () => report(agentId, false);
  }, [agentId, open, report]);
}

function AgentRow({
  node,
  depth,
  onOpenThread,
  onScreencast,
}: {
  node: AgentNode;
  depth: number;
  onOpenThread: (threadId: string, label: string) => void;
  onScreencast: (agentId: string, open: boolean) => void;
}) {
  const [panel, setPanel] = useState<OutputPanel>(null);
  startShellLog();
  startBrowserFrames();
  useSyncExternalStore(shellLogStore.subscribe, () => shellLogStore.hasActivity(node.agentId));
  const group = browserGroupOf(node.agentId);
  const framed = useSyncExternalStore(browserFrameStore.subscribeGroups, () => browserFrameStore.hasGroup(group));
  const parsed = parseAgentLabel(node.label);
  const root = node.parent === null;
  const running = node.status === "running";
  const finished = isFinished(node.status);
  const hidden = node.visibility === "hidden";
  const awaited = node.waitingFor?.length ?? 0;
  const showStatus = !(root && running && !hasRunningDescendant(node));
  const hasShell = running && shellLogStore.hasActivity(node.agentId);
  const hasBrowser = running && framed;
  const shown: OutputPanel =
    panel === "shell" && hasShell ? "shell" : panel === "browser" && hasBrowser ? "browser" : null;
  useReportScreencast(node.agentId, shown === "browser", onScreencast);
  // One panel at a time; pressing the open one closes it.
  const toggle = (which: Exclude<OutputPanel, null>) => (e: MouseEvent) => {
    e.stopPropagation();
    setPanel(shown === which ? null : which);
  };
  return (
    <div className="agent-row-wrap">
      <div
        className="agent-row"
        style={{ paddingLeft: depth * 14, opacity: hidden || finished ? 0.55 : 1 }}
        onClick={() => onOpenThread(node.threadId, parsed.label)}
      >
        {parsed.flavor ? <span className="chip chip--outlined chip--primary">{parsed.flavor}</span> : null}
        {parsed.cli ? (
          <span
            className="chip chip--outlined chip--secondary"
            title={"CLI delegate — drives " + parsed.cli + " in its terminal"}
          >
            {"cli:" + parsed.cli}
          </span>
        ) : null}
        <span className="agent-row__label">{parsed.label}</span>
        {hidden ? <span className="chip">background</span> : null}
        {awaited > 0 ? <span className="chip chip--warning">{"waiting on " + awaited}</span> : null}
        {running && node.currentTool ? (
          <span className="chip chip--mono" title={"Running " + node.currentTool}>
            {node.currentTool}
          </span>
        ) : null}
        {showStatus ? <span className={"chip chip--status-" + node.status}>{node.status}</span> : null}
        {hasShell ? (
          <button
            className="icon-button"
            title={shown === "shell" ? "Hide terminal output" : "Show terminal output"}
            onClick={toggle("shell")}
          >
            ⌨
          </button>
        ) : null}
        {hasBrowser ? (
          <button
            className="icon-button"
            title={shown === "browser" ? "Hide browser view" : "Watch the browser"}
            aria-label={shown === "browser" ? "Hide browser view" : "Watch the browser"}
            onClick={toggle("browser")}
          >
            🖥
          </button>
        ) : null}
        <AgentActions agentId={node.agentId} status={node.status} isRoot={root} label={parsed.label} variant="row" />
      </div>
      {shown ? (
        <div style={{ paddingLeft: depth * 14 + 14 }}>
          {shown === "shell" ? <AgentShellLog agentId={node.agentId} /> : <AgentBrowserView agentId={node.agentId} />}
        </div>
      ) : null}
      {node.children.map((c) => (
        <AgentRow key={c.agentId} node={c} depth={depth + 1} onOpenThread={onOpenThread} onScreencast={onScreencast} />
      ))}
    </div>
  );
}

// The agents whose live browser view is open; the host hears whether any is.
function useOpenScreencasts(onChange?: (anyOpen: boolean) => void) {
  const open = useRef(new Set<string>());
  const told = useRef(onChange);
  told.current = onChange;
  return useCallback((agentId: string, isOpen: boolean) => {
    const had = open.current.has(agentId);
    if (isOpen === had) return;
    if (isOpen) open.current.add(agentId);
    else open.current.delete(agentId);
    told.current?.(open.current.size > 0);
  }, []);
}

export function AgentRoster({
  onOpenThread,
  onScreencastOpenChange,
  scopeIds,
}: {
  onOpenThread: (threadId: string, label: string) => void;
  onScreencastOpenChange?: (anyOpen: boolean) => void;
  scopeIds?: Set<string>;
}) {
  const { agents, error } = useAgents();
  const onScreencast = useOpenScreencasts(onScreencastOpenChange);
  if (error)
    return (
      <div className="empty-state">
        <b>Activity is unavailable</b>
        <div>Couldn't load the agent roster.</div>
      </div>
    );
  if (agents === null)
    return (
      <div className="empty-state">
        <span className="spinner" /> Loading agents…
      </div>
    );
  const shown = scopeIds ? scopeFilter(agents, scopeIds) : agents;
  if (shown.length === 0)
    return scopeIds ? (
      <div className="empty-state">
        <b>No agents in this thread</b>
        <div>Agents this thread spawns will appear here.</div>
      </div>
    ) : (
      <div className="empty-state">
        <b>No agents yet</b>
        <div>Agents you start will appear here.</div>
      </div>
    );
  return (
    <div className="agent-roster">
      {agentTree(shown).map((n) => (
        <AgentRow key={n.agentId} node={n} depth={0} onOpenThread={onOpenThread} onScreencast={onScreencast} />
      ))}
    </div>
  );
}
