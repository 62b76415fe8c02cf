// The text of a message that streams in is kept in the chunks it arrived in
// (`Message.chunks`); its `text` is their join, made only when something
// reads it, and once per value. Renderers read the chunks instead, so a
// delta costs in proportion to its size rather than to the whole answer.
import type { ScanText, TextChunks } from "../markdown/textChunks";
import type { Message } from "./message";

// A copy of `message` whose text is `chunks`.
export function withChunks(message: Message, chunks: TextChunks): Message {
  const next: Record<string, unknown> = {};
  // Copied key by key: a spread would read (and so join) the text of a
  // message that was itself streaming.
  for (const key of Object.keys(message)) if (key !== "text") next[key] = message[key as keyof Message];
  next.chunks = chunks;
  Object.defineProperty(next, "text", {
    get: () => chunks.toString(),
    enumerable: true,
    configurable: true,
  });
  return next as unknown as Message;
}

// A copy of `message` with a text of its own, not the one it streamed.
export function withText(message: Message, text: string, changes: Partial<Message> = {}): Message {
  const next: Message = { ...message, ...changes, text };
  delete next.chunks;
  return next;
}

// What a message's body renders: its chunks when it streamed in, so that
// the renderer goes on from what it read while the message streamed.
export function messageBody(message: Message): ScanText {
  return message.chunks ?? message.text;
}

export function messageLength(message: Message): number {
  return message.chunks ? message.chunks.length : message.text.length;
}
