import { useEffect, useState } from "react";
import { sendRequest, errorMessage } from "../bridge/requests";
import { Dialog } from "../ui/Dialog";
import { MessageList } from "./MessageList";
import { nextMessageId, type Message } from "./chatStore";

// A past conversation, read-only: its user and assistant messages.
export function ConversationDialog({
  threadId,
  title,
  open,
  onClose,
  userName,
  onOpenUrl,
}: {
  threadId: string;
  title: string;
  open: boolean;
  onClose: () => void;
  userName: string;
  onOpenUrl: (href: string) => void;
}) {
  const [messages, setMessages] = useState<Message[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!open) return;
    let live = true;
    setMessages(null);
    setError(null);
    sendRequest("thread/resume", { threadId })
      .then(() => sendRequest("thread/messages", { thread_id: threadId }))
      .then(
        (r) =>
          live && setMessages((r?.messages ?? []).map((m) => ({ id: nextMessageId(), role: m.role, text: m.text }))),
        (e) => {
          if (!live) return;
          setError(errorMessage(e));
          setMessages([]);
        },
      );
    return () => {
      live = false;
    };
  }, [threadId, open]);
  return (
    <Dialog title={title.trim() || "Conversation"} open={open} onClose={onClose} wide>
      <div className="conversation-dialog__body">
        {messages === null ? <div className="muted">loading…</div> : null}
        {error ? <div className="muted">{error}</div> : null}
        {messages && messages.length === 0 && !error ? <div className="muted">Start a conversation.</div> : null}
        {messages ? (
          <div className="chat__messages-list">
            <MessageList
              messages={messages}
              userName={userName}
              activity={null}
              busy={false}
              nextPipelinedUserId={null}
              onOpenUrl={onOpenUrl}
            />
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
