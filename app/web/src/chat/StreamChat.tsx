import { Fragment, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { useAgents } from "../stores/agentStore";
import { isRootAgentId } from "../stores/agents";
import { RunningAgentsButton } from "../agents/RunningAgentsButton";
import { ChatApprovals } from "./ChatApprovals";
import { MessageList, MessageRow } from "./MessageList";
import { appendQuote } from "./completions";
import { ComposerField, useComposerCompletions, useCompletionSources } from "./ComposerField";
import { requestFreshStart } from "./freshStart";
import { NearViewContext, NearViewWatcher, eagerRowCount, useNearView } from "./nearView";
import { pinToBottom } from "./bottomPin";
import { dayLabel, dividerIndexes, entryKey, startOfDay, type StreamEntry } from "./streamEntries";
import type { RoutingRecord, StreamController } from "./streamController";
import { useStreamChat } from "./useStreamChat";
import { useStreamJump, type StreamJump } from "./streamJump";
import { usePromptHandoff, type PromptHandoffRequest } from "./usePromptHandoff";

const STICK_PX = 80;

// One formatter for every row: each toLocaleTimeString call builds its own,
// which costs far more than the formatting.
let timeFormat: Intl.DateTimeFormat | null = null;
function timeText(ts: number): string {
  timeFormat ??= new Intl.DateTimeFormat([], { hour: "numeric", minute: "2-digit" });
  return timeFormat.format(new Date(ts));
}

export function RoutingChip({
  record,
  ts,
  onAnswerFresh,
}: {
  record: RoutingRecord;
  ts: number;
  onAnswerFresh: (turnId: string) => Promise<boolean>;
}) {
  const [open, setOpen] = useState(false);
  const [working, setWorking] = useState(false);
  const marked = record.routing.kind === "new" || record.fresh;
  return (
    <div className="routing-chip">
      {marked ? <span className="routing-chip__time">{timeText(ts)}</span> : null}
      <button
        className="routing-chip__more"
        title="Why this was routed here"
        aria-label="Routing details"
        onClick={() => setOpen(!open)}
      >
        ⋯
      </button>
      {open ? (
        <div className="routing-chip__panel">
          <div className="routing-chip__title">What Tavolen pulled in</div>
          {record.routing.evidence.length ? (
            <ul>
              {record.routing.evidence.map((e, i) => (
                <li key={i}>{e}</li>
              ))}
            </ul>
          ) : (
            <div>Continued the current conversation — nothing older was pulled in.</div>
          )}
          {record.turnId ? (
            <button
              className="vq-button"
              disabled={working}
              onClick={async () => {
                setWorking(true);
                const ok = await onAnswerFresh(record.turnId!);
                setWorking(false);
                if (ok) setOpen(false);
              }}
            >
              {working ? "Working…" : "Answer fresh"}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

// The running helpers the assistant started in the background, over all threads.
export function BackgroundWorkButton({ onOpenThread }: { onOpenThread: (threadId: string, title: string) => void }) {
  const { agents } = useAgents();
  const background = (agents ?? []).filter((a) => a.parent !== null && isRootAgentId(a.parent)).map((a) => a.agentId);
  return (
    <RunningAgentsButton
      scope={new Set(background)}
      className="background-work"
      text={(running) => running + " background " + (running === 1 ? "agent" : "agents") + " working"}
      title="Background work"
      onOpenThread={onOpenThread}
    />
  );
}

export function StreamComposer({
  controller,
  active,
  seed,
  onOpenSettings,
}: {
  controller: StreamController;
  active: boolean;
  seed?: { text: string; nonce: number };
  onOpenSettings: () => void;
}) {
  const [input, setInput] = useState("");
  const ref = useRef<HTMLTextAreaElement>(null);
  const base = useCompletionSources();
  const commands = base.commands.some((c) => c.name === "fresh")
    ? base.commands
    : [{ name: "fresh", help: "start a clean context (no carryover)" }, ...base.commands];
  const sources = { ...base, commands };
  const busy = controller.store.isCurrentBusy();
  const armed = controller.fresh.armed;

  useEffect(() => {
    if (active) ref.current?.focus();
  }, [active]);

  const accepted = (ok: boolean) => {
    if (!ok) return;
    controller.disarm();
    controller.freshDivider = false;
    setInput("");
  };

  const submit = () => {
    const text = input.trim();
    if (!text) return;
    if (text === "/clear") {
      requestFreshStart();
      controller.notify("Cleared. Your next message starts fresh — nothing before it carries over.");
      setInput("");
    } else if (text === "/identity" || text === "/model" || text.startsWith("/model ")) {
      onOpenSettings();
      setInput("");
    } else if (text === "/help") {
      controller.notify(
        commands.length
          ? "Commands:\n" + commands.map((c) => "/" + c.name + " — " + c.help).join("\n")
          : "No commands available.",
      );
      setInput("");
    } else if (text === "/run" || text.startsWith("/run ")) {
      const slug = text.slice(4).trim();
      setInput("");
      if (!slug) controller.notify("Usage: /run <workflow-slug>");
      else
        sendRequest("workflows/run", { slug }).then(
          () => controller.notify('Started workflow "' + slug + '".'),
          (e) => controller.notify("Couldn't run \"" + slug + '": ' + (e instanceof Error ? e.message : String(e))),
        );
    } else if (text === "/fresh") {
      requestFreshStart();
      setInput("");
    } else if (text.startsWith("/fresh ")) {
      requestFreshStart();
      accepted(controller.sendStream(text.slice(7), true));
    } else {
      accepted(controller.sendStream(text, armed));
    }
  };

  const completions = useComposerCompletions(input, setInput, sources, submit);
  const { dismiss } = completions;
  const lastSeed = useRef<number | null>(null);
  useEffect(() => {
    if (!seed || seed.nonce === lastSeed.current) return;
    lastSeed.current = seed.nonce;
    setInput((v) => appendQuote(v, seed.text));
    dismiss();
    requestAnimationFrame(() => {
      const el = ref.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
  }, [seed, dismiss]);

  return (
    <div className="composer">
      {armed ? (
        <div className="composer__armed">
          Next message starts fresh — no carryover
          <button className="vq-link" title="Keep the current context instead" onClick={() => controller.disarm()}>
            Cancel
          </button>
        </div>
      ) : null}
      <ComposerField input={input} setInput={setInput} completions={completions} inputRef={ref} />
      <div className="composer__actions">
        {busy ? (
          <button className="vq-button" onClick={() => controller.cancel()}>
            Stop
          </button>
        ) : null}
        <button className="vq-button vq-button--primary" disabled={!input.trim()} onClick={submit}>
          Send
        </button>
      </div>
    </div>
  );
}

// `eager`: among the newest rows, which render in full at once; the others
// render their Markdown when they come near the visible part of the list.
const EntryRow = memo(function EntryRow({
  entry,
  record,
  onOpenUrl,
  onAnswerFresh,
  landed,
  eager,
}: {
  entry: StreamEntry;
  record?: RoutingRecord;
  onOpenUrl: (href: string) => void;
  onAnswerFresh: (turnId: string) => Promise<boolean>;
  landed: boolean;
  eager: boolean;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const user = entry.kind === "user_turn";
  // A user's message is plain text anyway: nothing to put off.
  const full = useNearView(ref, eager || user);
  const message = {
    id: "e" + entry.seq,
    role: user ? ("user" as const) : ("assistant" as const),
    text: entry.content ?? "",
  };
  // Entries are the user's messages, whose role line is hidden, and Tavolen's:
  // none shows the user's name, so rows need not render again when it arrives.
  return (
    <div
      ref={ref}
      id={"stream-entry-" + entry.seq}
      className={"stream__entry" + (landed ? " stream__entry--landed" : "") + (full ? "" : " stream__entry--deferred")}
    >
      <MessageRow
        item={{ kind: "message", message, tools: [] }}
        userName=""
        activity={null}
        live={false}
        children={NO_CHILDREN}
        onOpenUrl={onOpenUrl}
        extraClass={entry.kind === "proactive" ? "msg--proactive" : undefined}
        kicker={entry.kind === "proactive" ? "● Tavolen reached out" : undefined}
        plain={!full}
      />
      {user && record ? <RoutingChip record={record} ts={entry.ts} onAnswerFresh={onAnswerFresh} /> : null}
    </div>
  );
});

const NO_CHILDREN = new Map();

// The history's rows with their day dividers. It renders again only when the
// entries, their routing records or the day change, not on every update of
// the live reply below it. `today`: the start of the local day, in ms.
// `eagerCount`: how many of the newest rows render
// in full at once.
const HistoryRows = memo(function HistoryRows({
  entries,
  routingByKey,
  today,
  eagerCount,
  onOpenUrl,
  onAnswerFresh,
  landedSeq,
}: {
  entries: StreamEntry[];
  routingByKey: ReadonlyMap<string, RoutingRecord>;
  today: number;
  eagerCount: number;
  onOpenUrl: (href: string) => void;
  onAnswerFresh: (turnId: string) => Promise<boolean>;
  landedSeq: number | null;
}) {
  const dividers = new Set(dividerIndexes(entries));
  const eagerFrom = entries.length - eagerCount;
  return (
    <>
      {entries.map((entry, i) => (
        <Fragment key={entry.seq}>
          {dividers.has(i) ? <div className="stream__day">{dayLabel(entry.ts, today)}</div> : null}
          <EntryRow
            entry={entry}
            record={routingByKey.get(entryKey(entry))}
            onOpenUrl={onOpenUrl}
            onAnswerFresh={onAnswerFresh}
            landed={entry.seq === landedSeq}
            eager={i >= eagerFrom || entry.seq === landedSeq}
          />
        </Fragment>
      ))}
    </>
  );
});

export interface StreamChatProps {
  active: boolean;
  userName: string;
  onOpenUrl: (href: string) => void;
  onOpenThread: (threadId: string, title: string) => void;
  onOpenSettings: () => void;
  seed?: { text: string; nonce: number };
  handoff?: PromptHandoffRequest;
  jump?: StreamJump;
  onJumpFallback?: (threadId: string) => void;
}

export function StreamChat({
  active,
  userName,
  onOpenUrl,
  onOpenThread,
  onOpenSettings,
  seed,
  handoff,
  jump,
  onJumpFallback,
}: StreamChatProps) {
  const c = useStreamChat();
  const snapshot = c.store.getSnapshot();
  const shown = c.visibleEntries();
  const listRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const restoring = useRef(false);
  const landedSeq = useStreamJump(c, jump, onJumpFallback, listRef, sticking);
  const watcher = useMemo(() => (NearViewWatcher.supported() ? new NearViewWatcher(() => listRef.current) : null), []);
  useEffect(() => () => watcher?.disconnect(), [watcher]);

  const onScroll = () => {
    const el = listRef.current;
    if (!el) return;
    sticking.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
    if (el.scrollTop <= 120 && !c.loadingOlder && !c.reachedStart()) {
      const oldHeight = el.scrollHeight;
      const oldTop = el.scrollTop;
      restoring.current = true;
      void c.loadOlder().then((loaded) => {
        requestAnimationFrame(() => {
          if (loaded && listRef.current) listRef.current.scrollTop = listRef.current.scrollHeight - oldHeight + oldTop;
          restoring.current = false;
        });
      });
    }
  };

  // Pin to the bottom until the height has been stable (see bottomPin.ts).
  useLayoutEffect(() => {
    const el = listRef.current;
    const content = contentRef.current;
    if (!el || !content || !sticking.current || restoring.current) return;
    return pinToBottom(el, content);
  }, [c.version]);

  const beforeMessage = usePromptHandoff(
    handoff,
    active,
    (text) => void c.durableAssistantNotice(text),
    snapshot.messages,
  );

  const now = Date.now();
  const lastUser = [...snapshot.messages].reverse().find((m) => m.role === "user");
  const answerFresh = useCallback((turnId: string) => c.answerFresh(turnId), [c]);

  let header: React.ReactNode = null;
  const retry = () => void c.loadInitial();
  if (c.initialError && c.entries.length === 0) {
    header = (
      <div className="stream__header">
        Couldn't load your conversation history.{" "}
        <button className="vq-button" onClick={retry}>
          {c.loadingInitial ? "Retrying…" : "Retry"}
        </button>
      </div>
    );
  } else if (c.initialError) {
    header = (
      <div className="stream__header">
        Couldn't load earlier history —{" "}
        <button className="vq-link" onClick={retry}>
          {c.loadingInitial ? "Retrying…" : "Retry"}
        </button>
      </div>
    );
  } else if (c.flooredToTop()) {
    header = (
      <div className="stream__header">
        <button className="vq-link" onClick={() => c.showEarlier()}>
          Show earlier conversation
        </button>
      </div>
    );
  } else if (shown.length > 0 && !c.reachedStart()) {
    header = (
      <div className="stream__header muted">{c.loadingOlder ? "Loading earlier…" : "Scroll up for earlier"}</div>
    );
  } else if (shown.length === 0 && c.initialLoaded && snapshot.messages.length === 0) {
    header = <div className="stream__greeting">This is the start of your conversation with Tavolen.</div>;
  }

  const held = c.held;
  const respondApproval = (toolUseId: string, approve: boolean, reason?: string, editedInput?: unknown) =>
    c.respondApproval(toolUseId, approve, reason, editedInput);
  return (
    <div className="stream">
      <div className="chat__messages" ref={listRef} onScroll={onScroll}>
        <NearViewContext.Provider value={watcher}>
          <div className="chat__messages-list" ref={contentRef}>
            {header}
            <HistoryRows
              entries={shown}
              routingByKey={c.routingByKey}
              today={startOfDay(now)}
              eagerCount={eagerRowCount(window.innerHeight)}
              onOpenUrl={onOpenUrl}
              onAnswerFresh={answerFresh}
              landedSeq={landedSeq}
            />
            <MessageList
              messages={snapshot.messages}
              userName={userName}
              activity={snapshot.activity}
              busy={snapshot.busy}
              nextPipelinedUserId={c.store.nextPipelinedUserId()}
              onOpenUrl={onOpenUrl}
              before={beforeMessage}
              after={(m) =>
                m === lastUser && c.liveRouting ? (
                  <RoutingChip record={c.liveRouting} ts={now} onAnswerFresh={answerFresh} />
                ) : null
              }
            />
            <ChatApprovals
              snapshot={snapshot}
              respond={respondApproval}
              onHandoffNotice={(text) => void c.durableAssistantNotice(text)}
            />
            {held.length ? (
              <div className="stream__held">
                {held.map((h, i) => (
                  <div key={i} className="msg msg--user msg--held">
                    <div className="msg__body">{h.text}</div>
                  </div>
                ))}
                <div className="stream__held-hint">
                  {(held.length === 1 ? "Sending" : held.length + " messages sending") +
                    " when the current reply finishes — Stop to send " +
                    (held.length === 1 ? "it" : "them") +
                    " now"}
                </div>
              </div>
            ) : null}
            {c.freshDivider ? (
              <div className="stream__fresh">● fresh context — your next message starts clean</div>
            ) : null}
            <div className="chat__end" />
          </div>
        </NearViewContext.Provider>
      </div>
      <BackgroundWorkButton onOpenThread={onOpenThread} />
      <StreamComposer controller={c} active={active} seed={seed} onOpenSettings={onOpenSettings} />
    </div>
  );
}
