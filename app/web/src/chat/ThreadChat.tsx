// The per-thread conversation: its messages, the approvals its turns ask
// for, and a composer with local commands. Its thread starts on the first send.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { sendRequest } from "../bridge/requests";
import type { CompletionSources } from "./completions";
import { completionsFor, stripFunctionKeys } from "./completions";
import { ApprovalCard } from "../approvals/ApprovalCard";
import { MessageList } from "./MessageList";
import { ThreadModelDialog } from "./ThreadModelDialog";
import { useThreadChat } from "./useThreadChat";

const STICK_DISTANCE = 80;

function useCompletionSources(): CompletionSources {
  const [sources, setSources] = useState<CompletionSources>({ commands: [], spaces: [], skills: [] });
  useEffect(() => {
    let live = true;
    sendRequest("slash/commands").then(
      (r) => live && setSources((s) => ({ ...s, commands: Array.isArray(r?.commands) ? r.commands : [] })),
      () => {},
    );
    sendRequest("spaces/list").then(
      (r) =>
        live &&
        setSources((s) => ({ ...s, spaces: (r?.items ?? []).map((i) => i.slug ?? i.name ?? "").filter(Boolean) })),
      () => {},
    );
    sendRequest("skills/list").then(
      (r) => live && setSources((s) => ({ ...s, skills: (r?.items ?? []).map((i) => i.slug ?? "").filter(Boolean) })),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return sources;
}

export function ThreadChat({
  active,
  userName,
  onOpenSettings,
  onOpenUrl,
}: {
  active: boolean;
  userName: string;
  onOpenSettings: () => void;
  onOpenUrl: (href: string) => void;
}) {
  const chat = useThreadChat();
  const sources = useCompletionSources();
  const [input, setInput] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const [modelOpen, setModelOpen] = useState(false);
  const list = dismissed ? [] : completionsFor(input, sources);
  const scroller = useRef<HTMLDivElement>(null);
  const sticking = useRef(true);
  const inputRef = useRef<HTMLTextAreaElement>(null);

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

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (list.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + step + list.length) % list.length);
        return;
      }
      if (e.key === "Tab" || (e.key === "Enter" && !e.shiftKey)) {
        e.preventDefault();
        setInput(list[Math.min(highlight, list.length - 1)].apply(input));
        setHighlight(0);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissed(true);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };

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
        {list.length ? (
          <div className="slash" role="listbox">
            {list.map((c, i) => (
              <div
                key={c.label}
                role="option"
                aria-selected={i === highlight}
                className={"slash__item" + (i === highlight ? " is-active" : "")}
                onMouseDown={(e) => {
                  e.preventDefault();
                  setInput(c.apply(input));
                }}
              >
                <span className="slash__name">{c.label}</span> <span className="slash__help">{c.help}</span>
              </div>
            ))}
          </div>
        ) : null}
        <textarea
          ref={inputRef}
          className="composer__input"
          rows={Math.min(8, Math.max(1, input.split("\n").length))}
          placeholder="Describe what you need help with…  (/ commands, @ spaces, $ skills)"
          value={input}
          onChange={(e) => {
            setInput(stripFunctionKeys(e.target.value));
            setDismissed(false);
            setHighlight(0);
          }}
          onKeyDown={onKeyDown}
        />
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
