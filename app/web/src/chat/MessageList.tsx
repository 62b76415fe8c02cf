import { useState } from "react";
import type { Message } from "./message";
import { groupMessages, type ChatItem } from "./grouping";
import { Markdown, MessageBody } from "./MessageBody";
import { messageBody, messageLength } from "./messageText";
import { toolTitle } from "../approvals/toolNames";
import { parseHelperMessage } from "../tasks/handoffMessages";
import { HelperLaunchCard } from "../tasks/HelperLaunchCard";

export interface ListProps {
  messages: Message[];
  userName: string;
  activity: string | null;
  busy: boolean;
  nextPipelinedUserId: string | null;
  onOpenUrl: (href: string) => void;
  after?: (message: Message) => React.ReactNode;
  before?: (message: Message) => React.ReactNode;
}

function roleLine(role: string, userName: string): string {
  if (role === "assistant") return "Tavolen";
  if (role === "user") return userName || "You";
  if (role === "system") return "System";
  return role;
}

export function ReasoningBlock({
  text,
  live,
  onOpenUrl,
}: {
  text: string;
  live: boolean;
  onOpenUrl: (href: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div className="reasoning">
      <button className="reasoning__head" title="Show the model's thinking" onClick={() => setOpen(!open)}>
        {open ? "▾" : "▸"} <span className={live ? "shimmer" : ""}>{live ? "Thinking…" : "Thought process"}</span>
        {!open && <span className="reasoning__hint"> {live ? "show" : "view"}</span>}
      </button>
      {open &&
        (text ? (
          <Markdown text={text} className="md reasoning__body" onOpenUrl={onOpenUrl} />
        ) : (
          <div className="reasoning__body">…thinking…</div>
        ))}
    </div>
  );
}

function toolCountText(count: number): string {
  return count + " tool " + (count === 1 ? "call" : "calls");
}

export function ToolRow({ tool }: { tool: Message }) {
  const [open, setOpen] = useState(false);
  const hasInput =
    tool.toolInput !== undefined &&
    tool.toolInput !== null &&
    !(typeof tool.toolInput === "object" && Object.keys(tool.toolInput as object).length === 0) &&
    tool.toolInput !== "";
  return (
    <div className="tool-row">
      <button className="tool-row__head" title={tool.text} onClick={() => hasInput && setOpen(!open)}>
        {toolTitle(tool.text)}
        {tool.toolError ? <span className="tool-row__error"> · failed</span> : null}
      </button>
      {open && <pre className="tool-row__input">{JSON.stringify(tool.toolInput, null, 2)}</pre>}
    </div>
  );
}

export function ToolGroup({ tools, live, activity }: { tools: Message[]; live: boolean; activity: string | null }) {
  const [open, setOpen] = useState(false);
  const head = live ? (activity ?? "Working…") + (!open ? " · " + tools.length : "") : toolCountText(tools.length);
  return (
    <div className={"tool-group" + (live ? " tool-group--live" : "")}>
      <button className="tool-group__head" onClick={() => setOpen(!open)}>
        <span className={live ? "shimmer" : ""}>{head}</span>
      </button>
      {open && tools.map((t) => <ToolRow key={t.id} tool={t} />)}
    </div>
  );
}

function anyPending(message: Message, children: Map<string, Message[]>, seen = new Set<string>()): boolean {
  if (message.pending) return true;
  if (!message.agentId || seen.has(message.agentId)) return false;
  seen.add(message.agentId);
  return (children.get(message.agentId) ?? []).some((c) => anyPending(c, children, seen));
}

export function SubagentCard({
  message,
  children,
  onOpenUrl,
}: {
  message: Message;
  children: Map<string, Message[]>;
  onOpenUrl: (href: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const nested = message.agentId ? (children.get(message.agentId) ?? []) : [];
  const working = anyPending(message, children);
  const parts = [working ? "working…" : toolCountText(message.subTools?.length ?? 0)];
  if (nested.length) parts.push(nested.length + " helper" + (nested.length > 1 ? "s" : ""));
  return (
    <div className="subagent">
      <button className="subagent__head" title="Show this agent's work" onClick={() => setOpen(!open)}>
        <span className={working ? "shimmer" : ""}>{"Agent " + (message.agentLabel || "")}</span>
        <span className="subagent__meta"> {parts.join(" · ")}</span>
      </button>
      {open && (
        <div className="subagent__body">
          {message.reasoning ? (
            <ReasoningBlock text={message.reasoning} live={!!message.pending} onOpenUrl={onOpenUrl} />
          ) : null}
          {(message.subTools ?? []).map((t) => (
            <ToolRow key={t.id} tool={t} />
          ))}
          <MessageBody text={messageBody(message)} pending={!!message.pending} onOpenUrl={onOpenUrl} />
          {nested.map((n) => (
            <SubagentCard key={n.id} message={n} children={children} onOpenUrl={onOpenUrl} />
          ))}
        </div>
      )}
    </div>
  );
}

// `plain` shows the text as it stands instead of rendering its Markdown (a
// history row that is not near the visible part of the list yet).
export function MessageRow({
  item,
  userName,
  activity,
  live,
  children,
  onOpenUrl,
  extraClass,
  kicker,
  plain,
}: {
  item: Extract<ChatItem, { kind: "message" }>;
  userName: string;
  activity: string | null;
  live: boolean;
  children: Map<string, Message[]>;
  onOpenUrl: (href: string) => void;
  extraClass?: string;
  kicker?: string;
  plain?: boolean;
}) {
  const m = item.message;
  if (m.role === "subagent") return <SubagentCard message={m} children={children} onOpenUrl={onOpenUrl} />;
  const launch = m.role === "assistant" && !m.pending ? parseHelperMessage(m.text) : null;
  if (launch?.kind === "launch") {
    const taskHref = launch.taskHref;
    return (
      <div className="msg msg--assistant" data-message-id={m.id}>
        <HelperLaunchCard
          helper={launch.helper}
          project={launch.project}
          onOpenThread={() => onOpenUrl(launch.href)}
          onOpenTask={taskHref ? () => onOpenUrl(taskHref) : undefined}
        />
      </div>
    );
  }
  const cls = ["msg", "msg--" + m.role, m.error ? "msg--error" : "", m.pending ? "msg--pending" : "", extraClass ?? ""]
    .filter(Boolean)
    .join(" ");
  const showThinking = m.pending && messageLength(m) === 0 && !!m.reasoning;
  return (
    <div className={cls} data-message-id={m.id}>
      {kicker ? <div className="msg__kicker">{kicker}</div> : null}
      {m.role !== "user" && <div className="msg__role">{roleLine(m.role, userName)}</div>}
      {!showThinking && (
        <div className="msg__body">
          {m.role === "user" || m.role === "system" || plain ? (
            <div className="msg__plain">{m.text}</div>
          ) : (
            <MessageBody text={messageBody(m)} pending={!!m.pending} onOpenUrl={onOpenUrl} />
          )}
        </div>
      )}
      {(m.role === "assistant" && (m.reasoning || m.pending)) || item.tools.length ? (
        <div className="msg__footer">
          {m.role === "assistant" && (m.reasoning || m.pending) ? (
            <ReasoningBlock text={m.reasoning ?? ""} live={!!m.pending} onOpenUrl={onOpenUrl} />
          ) : null}
          {item.tools.length ? <ToolGroup tools={item.tools} live={live} activity={activity} /> : null}
        </div>
      ) : null}
    </div>
  );
}

export function MessageList({
  messages,
  userName,
  activity,
  busy,
  nextPipelinedUserId,
  onOpenUrl,
  after,
  before,
}: ListProps) {
  const { items, children } = groupMessages(messages);
  const liveToolGroup = findLiveToolGroup(items, busy, nextPipelinedUserId);
  return (
    <>
      {items.map((item, i) =>
        item.kind === "tools" ? (
          <ToolGroup
            key={"t" + i + item.tools[0].id}
            tools={item.tools}
            live={item === liveToolGroup}
            activity={activity}
          />
        ) : (
          <div key={item.message.id} className="chat__item">
            {before?.(item.message)}
            <MessageRow
              item={item}
              userName={userName}
              activity={activity}
              live={item === liveToolGroup}
              children={children}
              onOpenUrl={onOpenUrl}
            />
            {after?.(item.message)}
          </div>
        ),
      )}
    </>
  );
}

// The tool group shown live: the last tool group or non-helper message before
// the next pipelined user message (or before the end).
export function findLiveToolGroup(
  items: ChatItem[],
  busy: boolean,
  nextPipelinedUserId: string | null,
): ChatItem | undefined {
  if (!busy) return undefined;
  let live: ChatItem | undefined;
  for (const item of items) {
    if (item.kind === "message" && item.message.id === nextPipelinedUserId) break;
    if (item.kind === "tools" || item.message.role !== "subagent") live = item;
  }
  return live;
}
