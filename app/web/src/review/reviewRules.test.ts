import { describe, expect, it } from "vitest";
import type { AgentRecord } from "../stores/agents";
import { viewTerminalAvailability } from "../agents/shellLogStore";
import { ageText, countsText, goalParts, newestFirst, selectAgent, statusWord, taskTitle } from "./reviewRules";

const agent = (agentId: string, status: string, createdAt: number, label = agentId): AgentRecord => ({
  agentId,
  parent: "agent:root:T",
  visibility: "visible",
  status,
  label,
  threadId: "T",
  createdAt,
  ownedResourceCount: 0,
});

describe("selection", () => {
  const list = [agent("a", "done", 10), agent("b", "running", 30), agent("c", "done", 20), agent("d", "failed", 40)];
  it.each([
    ["empty list", [], "a", null],
    ["kept while listed", list, "b", "b"],
    ["no selection: newest done", list, null, "c"],
    ["selection gone: newest done", list, "gone", "c"],
    ["no done agent: newest of all", [agent("x", "running", 5), agent("y", "running", 9)], null, "y"],
  ])("%s", (_, agents, selected, want) => {
    expect(selectAgent(agents as AgentRecord[], selected as string | null)).toBe(want);
  });

  it("lists newest first", () => {
    expect(newestFirst(list).map((a) => a.agentId)).toEqual(["d", "b", "c", "a"]);
  });
});

describe("age text", () => {
  const now = 1_000_000_000_000;
  it.each([
    [0, "unknown start time"],
    [now - 30_000, "just now"],
    [now - 5 * 60_000, "5m ago"],
    [now - 59 * 60_000, "59m ago"],
    [now - 90 * 60_000, "2h ago"],
    [now - 23 * 3_600_000, "23h ago"],
    [now - 36 * 3_600_000, "2d ago"],
    [now + 5_000, "just now"],
  ])("%d", (createdAt, text) => {
    expect(ageText(createdAt, now)).toBe(text);
  });
});

describe("goal display", () => {
  it.each([
    ["Ship the report\n- charts\n* tables", { lead: "Ship the report", bullets: ["charts", "tables"] }],
    ["One line", { lead: "One line", bullets: [] }],
    ["Lead\n\n  plain note  \n-no space", { lead: "Lead", bullets: ["plain note", "-no space"] }],
    ["Lead\r\n- crlf", { lead: "Lead", bullets: ["crlf"] }],
  ])("%j", (goal, parts) => {
    expect(goalParts(goal)).toEqual(parts);
  });
});

describe("task title", () => {
  it.each([
    ["the card's trimmed title", { card: { taskTitle: "  Numbers checked " } }, "x", "Numbers checked"],
    ["blank card title: label", { card: { taskTitle: "   " } }, "summarise the notes", "Summarise the notes"],
    ["flavor prefix removed", null, "[research] find sources", "Find sources"],
    ["no card, blank label", {}, "  ", "Agent task"],
    ["nothing", null, undefined, "Agent task"],
  ])("%s", (_, detail, label, want) => {
    expect(taskTitle(detail, label)).toBe(want);
  });
});

describe("status and counts", () => {
  it("capitalises the status and counts running and done agents", () => {
    expect(statusWord("canceled")).toBe("Canceled");
    expect(
      countsText([agent("a", "running", 1), agent("b", "done", 2), agent("c", "done", 3), agent("d", "failed", 4)]),
    ).toBe("1 running · 2 done");
  });

  it.each([
    ["running", true, null],
    ["done", true, null],
    [
      "running",
      false,
      "No live terminal output yet — the log streams as the agent runs commands, and isn't kept from before.",
    ],
    ["done", false, "No terminal output to show — this agent has finished, and its log is live-only."],
    ["failed", false, "No terminal output to show — this agent has finished, and its log is live-only."],
  ])("View terminal for %s with activity %s", (status, activity, reason) => {
    const a = viewTerminalAvailability(status, activity);
    expect(a.canOpen).toBe(reason === null);
    if (!a.canOpen) expect(a.reason).toBe(reason);
  });
});
