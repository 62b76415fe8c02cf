import { describe, expect, it } from "vitest";
import { echoedEntrySeqs, type LiveUserMessage } from "./liveEchoes";
import type { StreamEntry } from "./streamEntries";

function user(seq: number, content: string, threadId = "T"): StreamEntry {
  return { seq, ts: seq * 1000, kind: "user_turn", threadId, turnIndex: seq, content };
}

const live = (text: string, threadId: string | null = "T", afterSeq = 0): LiveUserMessage => ({
  text,
  threadId,
  afterSeq,
});

describe("durable copies of messages the live area still shows", () => {
  const cases: [string, StreamEntry[], LiveUserMessage[], number[]][] = [
    ["the user's entry of the same thread and text", [user(1, "hi")], [live("hi")], [1]],
    ["white space around either text", [user(1, "  hi\n")], [live("hi ")], [1]],
    ["another text", [user(1, "hello")], [live("hi")], []],
    ["another thread", [user(1, "hi", "U")], [live("hi")], []],
    ["any thread while the message's is not known", [user(1, "hi", "U")], [live("hi", null)], [1]],
    ["an entry from before the message was sent", [user(4, "hi")], [live("hi", "T", 4)], []],
    [
      "a reply with the same text",
      [{ seq: 2, ts: 2, kind: "assistant_turn", threadId: "T", turnIndex: 1, content: "hi" }],
      [live("hi")],
      [],
    ],
    ["an entry without content", [{ seq: 1, ts: 1, kind: "user_turn", threadId: "T", turnIndex: 0 }], [live("")], []],
    ["one message, two entries of its text: the first only", [user(1, "ok"), user(3, "ok")], [live("ok")], [1]],
    ["two messages of one text: one entry each", [user(1, "ok"), user(3, "ok")], [live("ok"), live("ok")], [1, 3]],
    ["each message after its own send", [user(1, "ok"), user(3, "ok")], [live("ok", "T", 2)], [3]],
    [
      "two failed turns in a row",
      [user(1, "first"), user(2, "second")],
      [live("first"), live("second", "T", 1)],
      [1, 2],
    ],
  ];
  it.each(cases)("%s", (_, entries, messages, seqs) => {
    expect([...echoedEntrySeqs(entries, messages)].sort((a, b) => a - b)).toEqual(seqs);
  });
});
