// The per-thread conversation: its messages, what its turns and its agents
// ask of the user, and a composer with local commands. Its thread starts on
// the first send. Read-only, it only shows a thread as it goes on.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { agentCount, RunningAgentsButton } from "../agents/RunningAgentsButton";
import { useAgents } from "../stores/agentStore";
import { rootIdOfThread, threadChildAgents } from "../stores/agents";
import { pinToBottom, sticksAfterScroll } from "./bottomPin";
import { ChatApprovals } from "./ChatApprovals";
import { ComposerField, useComposerCompletions, useCompletionSources } from "./ComposerField";
import { MessageList } from "./MessageList";
import { ThreadModelDialog } from "./ThreadModelDialog";
import { useThreadChat } from "./useThreadChat";
import { useThreadPanel, type ThreadPanelOptions } from "./useThreadPanel";
import { usePromptHandoff, type PromptHandoffRequest } from "./usePromptHandoff";

// The agents of a thread: its root and the helpers the root started, with
// their own helpers (the roster adds the descendants).
function useThreadScope(threadId: string | null): Set<string> {
  const { agents } = useAgents();
  return useMemo(
    () => new Set(threadId ? [rootIdOfThread(threadId), ...threadChildAgents(agents ?? [], threadId)] : []),
    [agents, threadId],
  );
}

export function ThreadChat({
  initialThreadId,
  active,
  readOnly = false,
  userName,
  onOpenSettings,
  onOpenUrl,
  onOpenThread,
  tavolenPrompt,
  ...panel
}: Omit<ThreadPanelOptions, "setInput" | "inputRef"> & {
  // The thread to show; none starts a new conversation.
  initialThreadId?: string | null;
  active: boolean;
  readOnly?: boolean;
  userName: string;
  onOpenSettings: () => void;
  onOpenUrl: (href: string) => void;
  onOpenThread?: (threadId: string, title: string) => void;
  // A prompt a page hands to the conversation, posted in the thread shown.
  tavolenPrompt?: PromptHandoffRequest;
}) {
  const chat = useThreadChat();
  const { switchTo, store } = chat;
  useEffect(() => {
    if (initialThreadId) switchTo(initialThreadId);
    else store.newChat();
  }, [initialThreadId, switchTo, store]);
  const scope = useThreadScope(chat.threadId);
  const sources = useCompletionSources();
  const [input, setInput] = useState("");
  const [modelOpen, setModelOpen] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const lastScrollTop = useRef(0);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  useThreadPanel(chat, { ...panel, setInput, inputRef });
  const beforeMessage = usePromptHandoff(
    tavolenPrompt,
    active && !readOnly,
    (text) => void chat.durableAssistantNotice(text),
    chat.messages,
  );

  useEffect(() => {
    if (active && !readOnly) inputRef.current?.focus();
  }, [active, readOnly]);
  // Scrolling. A pin holds the list at its bottom while its content settles
  // (bottomPin.ts); the list sticks there while the user is near it.
  const unpin = useRef<(() => void) | null>(null);
  const pin = () => {
    const el = scroller.current;
    const content = list.current;
    unpin.current?.();
    unpin.current = null;
    if (!el || !content) return;
    sticking.current = true;
    unpin.current = pinToBottom(el, content);
  };
  useEffect(() => () => unpin.current?.(), []);
  // Another conversation starts at its end, with an empty composer; its
  // first messages pin it again when they arrive after the switch.
  const [inputSlot, setInputSlot] = useState(chat.slotKey);
  if (inputSlot !== chat.slotKey) {
    setInputSlot(chat.slotKey);
    setInput("");
  }
  const awaitingFirst = useRef(true);
  useLayoutEffect(() => {
    if (!active) return;
    awaitingFirst.current = true;
    pin();
  }, [active, chat.slotKey]);
  useLayoutEffect(() => {
    if (awaitingFirst.current && chat.messages.length > 0) {
      awaitingFirst.current = false;
      pin();
    } else if (!sticking.current) return;
    else if (chat.busy) end.current?.scrollIntoView({ behavior: "smooth", block: "end" });
    else pin();
  }, [chat.messages, chat.pendingApprovals, chat.busy]);
  // While a reply streams in, each new layout of the list keeps a sticking
  // list at its bottom.
  useEffect(() => {
    const el = scroller.current;
    const content = list.current;
    if (!active || !chat.busy || !el || !content || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (sticking.current) el.scrollTop = el.scrollHeight;
    });
    observer.observe(content);
    observer.observe(el);
    return () => observer.disconnect();
  }, [active, chat.busy]);

  const submit = () => {
    const text = input.trim();
    if (!text) return;
    const handled = (): void => setInput("");
    if (text === "/clear") {
      chat.clear();
      handled();
    } else if (text === "/identity") {
      onOpenSettings();
      handled();
    } else if (text === "/model" || text.startsWith("/model ")) {
      setModelOpen(true);
      handled();
    } else if (text === "/help") {
      chat.notify(
        sources.commands.length
          ? "Commands:\n" + sources.commands.map((c) => "/" + c.name + " — " + c.help).join("\n")
          : "No commands available.",
      );
      handled();
    } else if (text === "/run" || text.startsWith("/run ")) {
      const slug = text.slice(4).trim();
      handled();
      if (!slug) chat.notify("Usage: /run <workflow-slug>");
      else
        sendRequest("workflows/run", { slug }).then(
          () => chat.notify('Started workflow "' + slug + '".'),
          (e) => chat.notify("Couldn't run \"" + slug + '": ' + (e instanceof Error ? e.message : String(e))),
        );
    } else if (chat.send(text)) {
      handled();
    }
  };

  const completions = useComposerCompletions(input, setInput, sources, submit);

  return (
    <div className="vq-thread-chat">
      <div
        ref={scroller}
        className="vq-thread-chat__scroll"
        onScroll={(e) => {
          const el = e.currentTarget;
          sticking.current = sticksAfterScroll({
            wasSticking: sticking.current,
            previousTop: lastScrollTop.current,
            scrollTop: el.scrollTop,
            scrollHeight: el.scrollHeight,
            clientHeight: el.clientHeight,
          });
          lastScrollTop.current = el.scrollTop;
        }}
      >
        <div ref={list} className="chat__messages-list">
          {chat.messages.length === 0 ? <div className="muted">Start a conversation.</div> : null}
          <MessageList
            messages={chat.messages}
            userName={userName}
            activity={chat.activity}
            busy={chat.busy}
            nextPipelinedUserId={chat.store.nextPipelinedUserId()}
            onOpenUrl={onOpenUrl}
            before={beforeMessage}
          />
          <ChatApprovals
            snapshot={chat}
            respond={chat.respondApproval}
            onHandoffNotice={(text) => void chat.durableAssistantNotice(text)}
          />
          <div ref={end} className="chat__end" />
        </div>
      </div>
      {readOnly ? null : (
        <>
          <RunningAgentsButton
            scope={scope}
            className="thread-agents"
            text={(running) => agentCount(running) + " running in this thread"}
            title="Agents in this thread"
            onOpenThread={onOpenThread ?? (() => undefined)}
          />
          <div className="composer">
            <ComposerField input={input} setInput={setInput} completions={completions} inputRef={inputRef} />
            <div className="composer__actions">
              {chat.busy ? (
                <button className="vq-button" onClick={chat.cancel}>
                  Stop
                </button>
              ) : (
                <button className="vq-button vq-button--primary" disabled={!input.trim()} onClick={submit}>
                  Send
                </button>
              )}
            </div>
          </div>
        </>
      )}
      <ThreadModelDialog open={modelOpen} onClose={() => setModelOpen(false)} ensureThread={chat.ensureThread} />
    </div>
  );
}
