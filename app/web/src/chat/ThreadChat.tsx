// The per-thread conversation: its messages, the approvals its turns ask
// for, and a composer with local commands. Its thread starts on the first send.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { ComposerField, useComposerCompletions, useCompletionSources } from "./ComposerField";
import { ApprovalCard } from "../approvals/ApprovalCard";
import { MessageList } from "./MessageList";
import { ThreadModelDialog } from "./ThreadModelDialog";
import { useThreadChat } from "./useThreadChat";
import { useThreadPanel, type ThreadPanelOptions } from "./useThreadPanel";

const STICK_DISTANCE = 80;

export function ThreadChat({
  active,
  userName,
  onOpenSettings,
  onOpenUrl,
  ...panel
}: Omit<ThreadPanelOptions, "setInput" | "inputRef"> & {
  active: boolean;
  userName: string;
  onOpenSettings: () => void;
  onOpenUrl: (href: string) => void;
}) {
  const chat = useThreadChat();
  const sources = useCompletionSources();
  const [input, setInput] = useState("");
  const [modelOpen, setModelOpen] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  useThreadPanel(chat, { ...panel, setInput, inputRef });

  useEffect(() => {
    if (active) inputRef.current?.focus();
  }, [active]);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && sticking.current) el.scrollTop = el.scrollHeight;
  }, [chat.messages, chat.pendingApprovals, chat.busy, active]);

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
          sticking.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_DISTANCE;
        }}
      >
        <div className="chat__messages-list">
          {chat.messages.length === 0 ? <div className="muted">Start a conversation.</div> : null}
          <MessageList
            messages={chat.messages}
            userName={userName}
            activity={chat.activity}
            busy={chat.busy}
            nextPipelinedUserId={chat.store.nextPipelinedUserId()}
            onOpenUrl={onOpenUrl}
          />
          {chat.pendingApprovals.map((a) => (
            <ApprovalCard
              key={a.toolUseId}
              name={a.name}
              input={a.input}
              agentLabel="Tavolen"
              onRespond={(approve) => chat.respondApproval(a.toolUseId, approve)}
            />
          ))}
        </div>
      </div>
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
      <ThreadModelDialog open={modelOpen} onClose={() => setModelOpen(false)} ensureThread={chat.ensureThread} />
    </div>
  );
}
