// The records of a "turn/event" notification.
export interface TurnUsage {
  inputTokens: number;
  outputTokens: number;
  cacheCreationInputTokens: number;
  cacheReadInputTokens: number;
}

interface ToolCall {
  itemId: string;
  toolUseId: string;
  agentId: string;
  name: string;
  input: unknown;
}

// The event of a "turn/event" notification, told apart by its kind.
export type TurnEvent =
  | { kind: "started" }
  | { kind: "itemStarted"; itemId: string }
  | { kind: "outputTextDelta"; itemId: string; delta: string }
  | { kind: "reasoningDelta"; itemId: string; delta: string }
  | { kind: "itemCompleted"; itemId: string }
  | ({ kind: "toolUseRequested" } & ToolCall)
  | ({ kind: "approvalRequested" } & ToolCall)
  | { kind: "toolResult"; itemId: string; toolUseId: string; name: string; content: string; isError: boolean }
  | { kind: "completed"; usage: TurnUsage }
  | { kind: "canceled" }
  | { kind: "error"; message: string };
