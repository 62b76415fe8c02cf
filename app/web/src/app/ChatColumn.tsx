import { requestFreshStart } from "../chat/freshStart";
import { StreamChat, type StreamChatProps } from "../chat/StreamChat";
import { ThreadChat } from "../chat/ThreadChat";
import type { useChatTargets } from "./useChatTargets";

interface ChatColumnProps {
  oneChat: boolean;
  collapsed: boolean;
  width: number;
  userName: string;
  chat: ReturnType<typeof useChatTargets>;
  handoff: StreamChatProps["handoff"];
  onOpenUrl: (href: string) => void;
  onOpenSettings: () => void;
}

// The chat panel at the right: the one running conversation, or the
// thread the user chose.
export function ChatColumn({
  oneChat,
  collapsed,
  width,
  userName,
  chat,
  handoff,
  onOpenUrl,
  onOpenSettings,
}: ChatColumnProps) {
  return (
    <aside className="vq-chat" style={{ width: collapsed ? 0 : width }} aria-hidden={collapsed}>
      <div className="vq-chat__column" style={{ width }}>
        <div className="vq-chat__header">
          <span className="vq-badge">T</span>
          <span className="vq-chat__title">Tavolen</span>
          <span className="vq-titlebar__spacer" />
          {oneChat ? (
            <button
              className="vq-button"
              aria-label="Start fresh"
              title="Start fresh — clears the chat and begins with no past context (nothing is deleted)"
              onClick={requestFreshStart}
            >
              Start fresh
            </button>
          ) : null}
        </div>
        {oneChat ? (
          <StreamChat
            active={!collapsed}
            userName={userName}
            onOpenUrl={onOpenUrl}
            onOpenThread={chat.openThread}
            onOpenSettings={onOpenSettings}
            seed={chat.streamSeed}
            handoff={handoff}
            jump={chat.streamJump}
            onJumpFallback={(threadId) => chat.openThread(threadId)}
          />
        ) : (
          <ThreadChat
            active={!collapsed}
            userName={userName}
            onOpenUrl={onOpenUrl}
            onOpenSettings={onOpenSettings}
            onOpenThread={chat.openThread}
            initialThreadId={chat.activeThread}
            onThreadChange={chat.threadChange}
            quote={chat.quote}
            onQuoteConsumed={chat.quoteConsumed}
            tavolenPrompt={handoff}
          />
        )}
      </div>
    </aside>
  );
}
