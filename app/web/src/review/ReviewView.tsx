// The Review view: the helper agents' work, one selected agent's goals,
// timeline and saved result, a feedback conversation and its controls.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { TaskDetail } from "../bridge/coreMethods";
import { errorMessage, sendRequest } from "../bridge/requests";
import { AgentActions, AgentShellLog } from "../agents/AgentRoster";
import { shellLogStore, startShellLog, viewTerminalAvailability } from "../agents/shellLogStore";
import { ThreadChat } from "../chat/ThreadChat";
import { parseAgentLabel, type AgentRecord } from "../stores/agents";
import { useTaskList } from "../stores/taskList";
import {
  ageText,
  countsText,
  goalParts,
  launchTimeText,
  newestFirst,
  selectAgent,
  statusWord,
  taskTitle,
} from "./reviewRules";
import { ArtifactMarkdown } from "./ArtifactMarkdown";
import "./review.css";

interface DetailState {
  agentId: string | null;
  detail: TaskDetail | null;
  error: string | null;
}

function StatusPill({ status }: { status: string }) {
  return <span className={"vq-review-pill vq-review-pill--" + status}>{statusWord(status)}</span>;
}

// The selected agent's detail: cleared and fetched again on every change of
// the selection; an answer for another agent is dropped.
// The detail of the selected agent, read again when its status changes: an
// agent that was selected while it ran writes its result.md as it finishes,
// and the page must then show it rather than the answer it had before.
function useTaskDetail(agentId: string | null, status: string | undefined): DetailState {
  const [state, setState] = useState<DetailState>({ agentId: null, detail: null, error: null });
  useEffect(() => {
    setState({ agentId, detail: null, error: null });
    if (agentId === null) return;
    let current = true;
    sendRequest("tasks/get", { agentId }).then(
      (detail) => current && setState({ agentId, detail: detail ?? {}, error: null }),
      (error) => current && setState({ agentId, detail: null, error: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [agentId, status]);
  return state.agentId === agentId ? state : { agentId, detail: null, error: null };
}

function Goals({ goals, done }: { goals: string[]; done: boolean }) {
  if (goals.length === 0) return <div className="muted">No structured goals for this task.</div>;
  return (
    <ul className="vq-review-goals">
      {goals.map((goal, i) => {
        const { lead, bullets } = goalParts(goal);
        return (
          <li key={i}>
            <span className="vq-review-goals__mark">{done ? "✓" : "•"}</span>
            <div>
              <div className="vq-review-goals__lead">{lead}</div>
              {bullets.length ? (
                <ul>
                  {bullets.map((b, j) => (
                    <li key={j}>{b}</li>
                  ))}
                </ul>
              ) : null}
            </div>
          </li>
        );
      })}
    </ul>
  );
}

function Timeline({ agent, artifactName }: { agent: AgentRecord; artifactName: string }) {
  const running = agent.status === "running";
  const steps: { title: string; detail: string; reached: boolean }[] = [
    { title: "Task launched", detail: launchTimeText(agent.createdAt), reached: true },
  ];
  if (running)
    steps.push({
      title: "Agent is still working",
      detail: agent.currentTool ? "Current tool: " + agent.currentTool : "Waiting for the next update",
      reached: false,
    });
  else
    steps.push(
      { title: "Agent " + agent.status, detail: "Terminal state recorded", reached: true },
      { title: "Saved review artifact", detail: artifactName, reached: true },
    );
  return (
    <ol className="vq-review-timeline">
      {steps.map((s) => (
        <li key={s.title} className={s.reached ? "is-reached" : ""}>
          <div className="vq-review-timeline__title">{s.title}</div>
          <div className="muted">{s.detail}</div>
        </li>
      ))}
    </ol>
  );
}

function TaskSummary({
  agent,
  title,
  goals,
  artifactName,
  onOpenThread,
}: {
  agent: AgentRecord;
  title: string;
  goals: string[];
  artifactName: string;
  onOpenThread: (threadId: string, title: string) => void;
}) {
  const [terminal, setTerminal] = useState(false);
  startShellLog();
  const activity = useSyncExternalStore(shellLogStore.subscribe, () => shellLogStore.hasActivity(agent.agentId));
  const availability = viewTerminalAvailability(agent.status, activity);
  useEffect(() => setTerminal(false), [agent.agentId]);
  return (
    <div className="vq-review-task">
      <h3>{title}</h3>
      <div className="muted">
        {(agent.status === "done" ? "Completed work" : "In-flight work") + " · " + ageText(agent.createdAt, Date.now())}
      </div>
      <div className="vq-section-label">Goals</div>
      <Goals goals={goals} done={agent.status === "done"} />
      <div className="vq-section-label">Timeline</div>
      <Timeline agent={agent} artifactName={artifactName} />
      <div className="vq-review-task__buttons">
        <button className="vq-button" onClick={() => onOpenThread(agent.threadId, title)}>
          View conversation ↗
        </button>
        <button
          className="vq-button"
          disabled={!availability.canOpen && !terminal}
          onClick={() => setTerminal((t) => !t)}
        >
          {terminal ? "Hide terminal" : "View terminal"}
        </button>
      </div>
      {!availability.canOpen ? <div className="muted vq-review-task__reason">{availability.reason}</div> : null}
      {terminal && availability.canOpen ? <AgentShellLog agentId={agent.agentId} /> : null}
    </div>
  );
}

export function ReviewView({
  userName,
  onOpenThread,
  onOpenSettings,
  onOpenUrl,
}: {
  userName: string;
  onOpenThread: (threadId: string, title: string) => void;
  onOpenSettings: () => void;
  onOpenUrl: (href: string) => void;
}) {
  const tasks = useTaskList(10);
  const [tab, setTab] = useState<"details" | "feedback">("details");
  const [chosen, setChosen] = useState<string | null>(null);
  // The selection is kept while its agent is listed; it is re-evaluated on
  // every change of the list.
  const selectedId = selectAgent(tasks.agents, chosen);
  if (selectedId !== chosen) setChosen(selectedId);
  const selected = tasks.agents.find((a) => a.agentId === selectedId) ?? null;
  const detail = useTaskDetail(selectedId, selected?.status);
  const loaded = detail.detail !== null || detail.error !== null;
  const title = selected ? taskTitle(detail.detail, selected.label) : "";
  const card = detail.detail?.card ?? null;
  const artifactName = card?.reviewArtifact?.trim() || "result.md";
  const fileName = detail.detail?.artifact?.fileName || "result.md";
  const content = detail.detail?.artifact?.content;
  const agents = newestFirst(tasks.agents);
  const right = useRef<HTMLElement>(null);

  return (
    <div className="vq-review">
      <section className="vq-review__left">
        <h2>Completed &amp; in-flight work</h2>
        <div className="vq-review__counts">
          <span className="vq-section-label">Agents</span> <span className="muted">{countsText(tasks.agents)}</span>
        </div>
        <div className="vq-review__tabs" role="tablist">
          {(
            [
              ["details", "Task details"],
              ["feedback", "Feedback"],
            ] as const
          ).map(([key, label]) => (
            <button
              key={key}
              role="tab"
              aria-selected={tab === key}
              className={"vq-review__tab" + (tab === key ? " is-active" : "")}
              onClick={() => setTab(key)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="vq-review__tab-body" hidden={tab !== "details"}>
          {agents.length === 0 ? (
            <div className="muted">No agent work yet.</div>
          ) : (
            <>
              <div className="vq-section-label">Agents</div>
              <div className="vq-review__agents">
                {agents.map((a) => (
                  <button
                    key={a.agentId}
                    className={"vq-review__agent" + (a.agentId === selectedId ? " is-selected" : "")}
                    data-agent={a.agentId}
                    onClick={() => setChosen(a.agentId)}
                  >
                    <span className="vq-review__agent-label">{parseAgentLabel(a.label).label}</span>
                    <StatusPill status={a.status} />
                  </button>
                ))}
              </div>
              {tasks.canLoadMore ? (
                <button className="vq-button" onClick={tasks.loadMore}>
                  Load more history
                </button>
              ) : null}
              {selected ? (
                <TaskSummary
                  agent={selected}
                  title={title}
                  goals={Array.isArray(card?.goals) ? card.goals : []}
                  artifactName={artifactName}
                  onOpenThread={onOpenThread}
                />
              ) : (
                <div className="muted">Select a task to see its details.</div>
              )}
            </>
          )}
        </div>
        <div className="vq-review__tab-body vq-review__feedback" hidden={tab !== "feedback"}>
          <ThreadChat
            active={tab === "feedback"}
            userName={userName}
            onOpenSettings={onOpenSettings}
            onOpenUrl={onOpenUrl}
            onOpenThread={onOpenThread}
          />
        </div>
      </section>
      <section className="vq-review__right" ref={right}>
        {!selected ? (
          <div className="vq-review__empty-card">
            <h3>Review an agent&apos;s work</h3>
            <p>
              Open a task from <b>Task details</b> to read its saved artifact here, then use <b>Feedback</b> to request
              changes — your notes are folded into the agent&apos;s memory.
            </p>
          </div>
        ) : (
          <>
            <header className="vq-review__header">
              <div className="vq-review__header-text">
                <h2>{title}</h2>
                <div className="muted">{fileName + " · saved review artifact"}</div>
              </div>
              <StatusPill status={selected.status} />
              <AgentActions
                agentId={selected.agentId}
                status={selected.status}
                isRoot={selected.parent === null}
                label={title}
                variant="bar"
              />
              <button className="vq-button" onClick={() => onOpenThread(selected.threadId, title)}>
                View conversation ↗
              </button>
            </header>
            <article className="vq-review__sheet">
              {detail.error !== null ? (
                <div className="vq-review__notice">
                  <h3>Artifact unavailable</h3>
                  <div className="muted">{detail.error}</div>
                </div>
              ) : !loaded ? (
                <div className="vq-review__notice">
                  <h3>Opening artifact…</h3>
                  <div className="muted">Loading result.md</div>
                </div>
              ) : content ? (
                <ArtifactMarkdown text={content} scrollRoot={right} onOpenUrl={onOpenUrl} />
              ) : (
                <div className="vq-review__notice">
                  <h3>No artifact saved yet</h3>
                  <div className="muted">
                    {selected.status === "running"
                      ? "The agent is still working. Its result.md will appear here when it finishes."
                      : "This agent finished without writing a result.md artifact."}
                  </div>
                </div>
              )}
            </article>
          </>
        )}
      </section>
    </div>
  );
}
