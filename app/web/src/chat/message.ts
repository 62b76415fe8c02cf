// A message of a conversation as the chat shows it.
import type { TextChunks } from "../markdown/textChunks";

export type Role = "user" | "assistant" | "system" | "tool" | "subagent";

export interface Message {
  id: string;
  role: Role;
  // For a message that streamed in, the join of `chunks`, made when read.
  text: string;
  // The text of a message that streamed in, in the deltas it arrived in.
  chunks?: TextChunks;
  pending?: boolean;
  error?: boolean;
  reasoning?: string;
  toolInput?: unknown;
  toolUseId?: string;
  toolResult?: unknown;
  toolError?: boolean;
  agentId?: string;
  agentLabel?: string;
  parentAgentId?: string;
  subTools?: Message[];
}
