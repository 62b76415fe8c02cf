import { describe, expect, it } from "vitest";
import { parseLayout, userNameFrom, chatWidthAt } from "./layout";
import { classifyLink } from "./openLink";
import { parseFreshStart } from "../chat/freshStart";
import { floorAdvance } from "../chat/floorAdvance";
import { dayLabel, startOfDay, dividerIndexes, entryKey, mergeEntries } from "../chat/streamEntries";
import { makeAgentLink, makeThreadLink, parseChatLink, safeLinkTarget } from "../markdown/links";
import { approvalSentence, hasDetails, toolTitle, payloadText } from "../approvals/toolNames";
import { completionsFor, stripFunctionKeys, appendQuote } from "../chat/completions";
import { componentTheme, effectiveTheme, normalizeTheme } from "../theme/themes";

describe("layout record", () => {
  it.each([
    ['{"sidebar":90,"chat":"wide"}', { sidebar: 180, chat: 404, collapsed: false, chatCollapsed: false }],
    [
      '{"sidebar":900,"chat":500,"collapsed":true,"chatCollapsed":"yes"}',
      { sidebar: 460, chat: 500, collapsed: true, chatCollapsed: false },
    ],
    ["not json", { sidebar: 262, chat: 404, collapsed: false, chatCollapsed: false }],
    [null, { sidebar: 262, chat: 404, collapsed: false, chatCollapsed: false }],
  ])("%s", (text, expected) => expect(parseLayout(text)).toEqual(expected));

  it("clamps the chat splitter", () => {
    expect(chatWidthAt(1280, 1000)).toBe(320);
    expect(chatWidthAt(1280, 100)).toBe(640);
    expect(chatWidthAt(1280, 800)).toBe(480);
  });

  it.each([
    ["# Me\nName: **Ada Lovelace**\nrole: x", "Ada Lovelace"],
    ["NAME:Bob", "Bob"],
    ["nothing here", ""],
    [undefined, ""],
  ])("user name from %j", (identity, name) => expect(userNameFrom(identity)).toBe(name));
});

describe("themes", () => {
  it.each([
    ["dark", "night"],
    ["blue", "sand"],
    [undefined, "sand"],
    ["graphite", "graphite"],
  ])("%s → %s", (value, theme) => expect(normalizeTheme(value)).toBe(theme));

  it("a space's own theme overrides the global one", () => {
    expect(effectiveTheme("night", "graphite")).toBe("graphite");
    expect(effectiveTheme("dark", "pink")).toBe("night");
    expect(componentTheme("night")).toMatchObject({ mode: "dark", primary: "#c79a6a", contrastText: "#211d17" });
    expect(componentTheme("unknown").primary).toBe("#9c6b43");
  });
});

describe("fresh-start state", () => {
  it.each([
    ['{"floorSeq":12.7,"armed":true}', { floorSeq: 12, armed: true }],
    ['{"floorSeq":-3,"armed":"true"}', { floorSeq: 0, armed: false }],
    ['{"floorSeq":"5"}', { floorSeq: 0, armed: false }],
    ["[", { floorSeq: 0, armed: false }],
    ["null", { floorSeq: 0, armed: false }],
    [null, { floorSeq: 0, armed: false }],
  ])("%s", (text, expected) => expect(parseFreshStart(text)).toEqual(expected));
});

describe("floor advance", () => {
  const e = (seq: number, kind: string, threadId = "T") => ({ seq, ts: 0, kind, threadId, turnIndex: null });
  it.each([
    [
      "user and reply absorbed",
      [e(3, "user_turn"), e(4, "assistant_turn")],
      { awaited: 1, sawUser: false, verdicts: [] },
      { floorTo: 4, awaited: 0, done: true },
    ],
    [
      "a canceled turn's user entry alone",
      [e(3, "user_turn"), e(4, "user_turn")],
      { awaited: 1, sawUser: false, verdicts: [true] },
      { floorTo: 3, awaited: 0, done: true },
    ],
    [
      "a reply that never came",
      [e(3, "user_turn"), e(4, "user_turn")],
      { awaited: 1, sawUser: false, verdicts: [] },
      { floorTo: 3, awaited: 0, done: true },
    ],
    [
      "another thread ends it",
      [e(3, "user_turn", "X")],
      { awaited: 1, sawUser: false, verdicts: [] },
      { floorTo: 0, awaited: 1, done: true },
    ],
    [
      "a proactive post ends it",
      [e(3, "proactive")],
      { awaited: 2, sawUser: false, verdicts: [] },
      { floorTo: 0, awaited: 2, done: true },
    ],
    [
      "still waiting",
      [e(3, "user_turn")],
      { awaited: 1, sawUser: false, verdicts: [] },
      { floorTo: 3, awaited: 1, done: false },
    ],
  ])("%s", (_name, batch, state, expected) => {
    expect(floorAdvance(batch, { threadId: "T", ...state }, new Set())).toMatchObject(expected);
  });

  it("an own notice ends the advance", () => {
    expect(
      floorAdvance([e(5, "assistant_turn")], { threadId: "T", awaited: 1, sawUser: true, verdicts: [] }, new Set([5])),
    ).toMatchObject({ floorTo: 0, done: true });
  });
});

describe("stream entries", () => {
  const at = (iso: string) => new Date(iso).getTime();
  it("day dividers come after gaps of more than four hours", () => {
    const entries = [
      { ts: at("2026-03-04T08:00:00") },
      { ts: at("2026-03-04T11:59:00") },
      { ts: at("2026-03-04T16:00:00") },
      { ts: at("2026-03-04T23:00:00") },
      { ts: at("2026-03-05T01:00:00") },
    ];
    expect(dividerIndexes(entries)).toEqual([0, 2, 3]);
  });

  it.each([
    ["2026-03-04T10:00:00", "Today"],
    ["2026-03-03T23:00:00", "Yesterday"],
    ["2026-01-07T10:00:00", "Wed, Jan 7"],
    ["2025-12-31T10:00:00", "Wed, Dec 31, 2025"],
  ])("%s → %s", (day, label) => {
    expect(dayLabel(at(day), at("2026-03-04T12:00:00"))).toBe(label);
    // The list labels against the start of today: the same labels.
    expect(dayLabel(at(day), startOfDay(at("2026-03-04T12:00:00")))).toBe(label);
  });

  it.each([
    ["2026-03-04T00:00:00", "2026-03-04T00:00:00"],
    ["2026-03-04T23:59:59", "2026-03-04T00:00:00"],
    ["2026-01-01T00:00:01", "2026-01-01T00:00:00"],
  ])("the local day of %s starts at %s", (ts, start) => expect(startOfDay(at(ts))).toBe(at(start)));

  it("merges by seq, a newer copy replacing the older", () => {
    const a = { seq: 2, ts: 0, kind: "user_turn", threadId: "T", turnIndex: 1, content: "old" };
    const merged = mergeEntries(
      [a, { ...a, seq: 1 }],
      [
        { ...a, content: "new" },
        { ...a, seq: 3 },
      ],
    );
    expect(merged.map((x) => [x.seq, x.content])).toEqual([
      [1, "old"],
      [2, "new"],
      [3, "old"],
    ]);
    expect(entryKey({ threadId: "T", turnIndex: null })).toBe("T:");
  });
});

describe("links", () => {
  it.each([
    ["javascript:alert(1)", ""],
    [" JavaScript:alert(1)", ""],
    ["data:text/html,<b>", ""],
    ["vbscript:x", ""],
    ["https://example.com/a", "https://example.com/a"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["notes/today.md", "notes/today.md"],
    ["./a:b", "./a:b"],
    ["#frag", "#frag"],
    ["tavolen-thread:abc", "tavolen-thread:abc"],
    ["TAVOLEN-AGENT:a?thread=t", "TAVOLEN-AGENT:a?thread=t"],
    ["file:///tmp/x", "file:///tmp/x"],
  ])("%s → %j", (href, kept) => expect(safeLinkTarget(href)).toBe(kept));

  it("builds and reads chat links", () => {
    expect(makeAgentLink(" a(1) ", "t 2")).toBe("tavolen-agent:a%281%29?thread=t%202");
    expect(makeAgentLink("a", " ")).toBeUndefined();
    expect(makeThreadLink("")).toBeUndefined();
    expect(parseChatLink(" Tavolen-Agent:a%281%29?thread=t%202")).toEqual({
      kind: "agent",
      agentId: "a(1)",
      threadId: "t 2",
    });
    expect(parseChatLink("tavolen-agent:%E0%A4?thread=")).toEqual({ kind: "agent", agentId: "%E0%A4" });
    expect(parseChatLink("tavolen-thread:  ")).toBeUndefined();
  });

  it.each([
    ["tavolen-thread:T1", { kind: "thread", threadId: "T1" }],
    ["file://host/Users/a%20b.md?x#y", { kind: "file", path: "/Users/a b.md" }],
    ["file://relative", { kind: "none" }],
    ["//example.com/x", { kind: "web", url: "https://example.com/x" }],
    ["HTTP://example.com", { kind: "web", url: "HTTP://example.com" }],
    ["./notes/a.md#h", { kind: "path", path: "notes/a.md", relative: true }],
    ["/abs/p%2.md", { kind: "path", path: "/abs/p%2.md", relative: false }],
    ["javascript:alert(1)", { kind: "none" }],
  ])("open-link target of %s", (href, target) => expect(classifyLink(href)).toEqual(target));
});

describe("approval card texts", () => {
  it.each([
    ["http_get", { url: "not a url" }, undefined, "An agent wants to fetch a web page"],
    ["http_get", { url: "https://docs.example.org/x" }, "  ", "An agent wants to fetch from docs.example.org"],
    ["fs_write", { path: "a" }, "Tavolen", "Tavolen wants to write a file"],
    ["index_the_repo", {}, "Scout", "Scout wants to use index the repo"],
    ["", null, undefined, "An agent wants to use a tool"],
  ])("%s", (name, input, label, sentence) => expect(approvalSentence(name, input, label)).toBe(sentence));

  it("titles and details", () => {
    expect(toolTitle("index_the_repo")).toBe("Index the repo");
    expect(toolTitle("shell_run")).toBe("Run command");
    expect(toolTitle("__")).toBe("__");
    expect([hasDetails({}), hasDetails(null), hasDetails(undefined), hasDetails("text"), hasDetails({ a: 1 })]).toEqual(
      [false, false, false, true, true],
    );
    expect([payloadText("x"), payloadText(null), payloadText({ a: [1] }), payloadText(3)]).toEqual([
      "x",
      "",
      '{"a":[1]}',
      "3",
    ]);
  });
});

describe("composer completions", () => {
  const sources = {
    commands: [
      { name: "fresh", help: "f" },
      { name: "help", help: "h" },
      { name: "model", help: "m" },
    ],
    spaces: ["work", "writing", "home"],
    skills: ["summarise"],
  };
  it("offers commands for a lone slash word and spaces or skills for a trailing token", () => {
    expect(completionsFor("/", sources).map((c) => c.label)).toEqual(["/fresh", "/help", "/model"]);
    expect(completionsFor("/HE", sources).map((c) => c.insert)).toEqual(["/help "]);
    expect(completionsFor("/help me", sources)).toEqual([]);
    const at = completionsFor("ask @w", sources);
    expect(at.map((c) => c.label)).toEqual(["@work", "@writing"]);
    expect(at[1].apply("ask @w")).toBe("ask @writing ");
    expect(completionsFor("a@w", sources)).toEqual([]);
    expect(completionsFor("use $su", sources).map((c) => [c.label, c.help])).toEqual([["$summarise", "skill"]]);
  });

  it("strips function-key characters and appends quotes", () => {
    expect(stripFunctionKeys("a\uF700b\uF74Fc")).toBe("abc");
    expect(appendQuote("", "q")).toBe("q\n\n");
    expect(appendQuote("x", "q")).toBe("x\n\nq\n\n");
  });
});
