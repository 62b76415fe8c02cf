import { describe, expect, it } from "vitest";
import { handoffNoticeText, handoffOutcome, helperThreadLink, parseHelperMessage } from "./handoffMessages";
import { goalWrites, needsTaskCard, normalizeTaskCard, readyInput, titleCase } from "./taskCard";

describe("needsTaskCard", () => {
  it.each<[string, string, unknown, boolean]>([
    ["background mode", "spawn_agent", { mode: "Background" }, true],
    ["background mode, review off", "spawn_agent", { mode: "background", review_before_run: false }, false],
    ["hidden", "spawn_agent", { visibility: "HIDDEN" }, true],
    ["visible foreground", "spawn_agent", { visibility: "visible" }, false],
    ["review asked", "spawn_agent", { review_before_run: true }, true],
    ["another tool", "shell_run", { review_before_run: true }, false],
    ["input not an object", "spawn_agent", "text", false],
  ])("%s", (_name, name, input, expected) => {
    expect(needsTaskCard({ name, input })).toBe(expected);
  });
});

describe("titleCase", () => {
  it.each([
    ["review of the draft", "Review of the Draft"],
    ["of mice and men", "Of Mice and Men"],
    ["ship v2.0 to EU-WEST", "Ship V2.0 to EU-WEST"],
    ["follow-up on Q3 OKRs", "Follow-Up on Q3 OKRs"],
    ["  double  blanks", "  Double  Blanks"],
  ])("%j", (text, titled) => {
    expect(titleCase(text)).toBe(titled);
  });
});

describe("normalizeTaskCard", () => {
  const long81 = "x".repeat(30) + " " + "y".repeat(50);
  it.each<[string, unknown, string]>([
    ["task_title wins", { task_title: "plan the launch", title: "other" }, "Plan the Launch"],
    ["label cleaned", { label: "- **draft   the memo**" }, "Draft the Memo"],
    [
      "a generic label leaves it to the task text",
      { label: "Research", task: "Find examples of X" },
      "Research Examples",
    ],
    ["review words", { task: "Please summarize the thread" }, "Review and Summarize"],
    ["write words", { task: "write a note" }, "Draft Writing"],
    ["the first line", { task: "\n  1. plan the offsite\nmore" }, "Plan the Offsite"],
    ["nothing", {}, "Proposed Task"],
    ["not an object", 42, "Proposed Task"],
    [
      "a long line cut at a sentence end",
      { task: `Plan the quarterly offsite now. ${"z".repeat(80)}` },
      "Plan the Quarterly Offsite Now",
    ],
    ["a long line without one", { task: long81 }, `${"X" + "x".repeat(29)} ${"Y" + "y".repeat(45)}...`],
  ])("title: %s", (_name, input, title) => {
    expect(normalizeTaskCard(input).task).toBe(title);
  });

  it("keeps given goals and expands a For each list", () => {
    const card = normalizeTaskCard({
      task: "t",
      goals: ["  ", "Check sources. For each:  name; date; link.", "Ship it"],
      review_artifact: "  a memo ",
      todo_destination: " Launch ",
    });
    expect(card.goals).toEqual(["Check sources. For each:\n- name\n- date\n- link", "Ship it"]);
    expect(card.review_artifact).toBe("a memo");
    expect(card.todo_destination).toBe("Launch");
  });

  it.each<[string, string, string[]]>([
    ["company research", "Research media companies that changed", ["Find 6-8", "Return a structured brief"]],
    [
      "goal lines",
      "Intro line\n- Find the three vendors we use\n- Verify each contract date\n- short",
      ["Find the three vendors we use", "Verify each contract date"],
    ],
    [
      "generic research",
      "Look for sources on this",
      ["Find concrete examples", "Document what", "Return a structured research brief"],
    ],
    ["default", "Tidy my desk", ["Complete the proposed task"]],
  ])("drafted goals: %s", (_name, task, starts) => {
    const goals = normalizeTaskCard({ task }).goals;
    expect(goals).toHaveLength(starts.length);
    goals.forEach((goal, i) => expect(goal.startsWith(starts[i])).toBe(true));
  });

  it("expands the drafted company-research goal into its items", () => {
    const first = normalizeTaskCard({ task: "research companies" }).goals[0].split("\n");
    expect(first).toHaveLength(5);
    expect(first[1]).toBe("- original identity and specific titles");
  });

  it.each([
    ["find sources", "Research brief document with examples, specifics, and source links"],
    ["post it on LinkedIn", "Links to the published posts"],
    ["share on x.com", "Links to the published posts"],
    ["reply to Ann", "Sent message links or a copy of the final sent text"],
    ["draft a memo", "Draft document"],
    ["tidy up", "Concrete artifact produced by the task"],
  ])("artifact for %j", (task, artifact) => {
    expect(normalizeTaskCard({ task }).review_artifact).toBe(artifact);
  });
});

describe("goalWrites", () => {
  it.each([
    ["Update the pricing page", true],
    ["Make sure the docs get an update", true],
    ["Post the summary", true],
    ["Write and post to Slack", true],
    ["Send the DM", true],
    ["Read the reports and look at the trends", false],
    ["Outposts and updaters", false],
  ])("%j", (goal, writes) => {
    expect(goalWrites(goal)).toBe(writes);
  });
});

describe("readyInput", () => {
  it("replaces the card's members with the edited ones", () => {
    const sent = readyInput(
      {
        task: "old",
        goals: ["g"],
        review_artifact: "a",
        decision: "x",
        todo_destination: "T",
        label: "L",
        mode: "background",
      },
      "  New title ",
      ["  first ", "", " "],
      " memo ",
    );
    expect(sent).toEqual({
      label: "L",
      mode: "background",
      decision: "ready",
      task: "New title",
      goals: ["first"],
      review_artifact: "memo",
      review_before_run: true,
    });
  });

  it("sends no goals or artifact when they were emptied", () => {
    const sent = readyInput({ task: "t", goals: ["a"] }, "t", [" "], "");
    expect(sent).not.toHaveProperty("goals");
    expect(sent).not.toHaveProperty("review_artifact");
  });
});

describe("hand-off notices", () => {
  it.each<[string, string | undefined, boolean, string]>([
    ["skip", "running", true, "skip"],
    ["ready", "running", true, "launched"],
    ["ready", "running", false, "delivered"],
    ["ready", "skipped", false, "no-helper"],
    ["ready", "rejected", false, "rejected"],
    ["ready", "blocked", false, "blocked"],
    ["ready", undefined, false, "delivered"],
  ])("decision %s, status %s, result %s → %s", (decision, status, hasResult, outcome) => {
    expect(handoffOutcome(decision, status, hasResult)).toBe(outcome);
  });

  it("a launch names the helper, its Todo and thread", () => {
    const text = handoffNoticeText("launched", {
      agent_id: "agent:root:t1:ab-cd",
      threadId: "th (1)",
      task_title: "Plan (the)   offsite",
      todo_task_path: "/v/My Project/.tavolen/tasks/plan.md",
      todoProjectName: "Launch",
    });
    expect(text).toBe(
      "Task launched (Plan the offsite) and added to Launch Todo. While Tavolen works, we can keep shaping the next step here.\n\n" +
        "[Open Launch Todo task](file:///v/My%20Project/.tavolen/tasks/plan.md)\n\n" +
        "[Open helper thread](tavolen-agent:agent%3Aroot%3At1%3Aab-cd?thread=th%20%281%29)",
    );
    expect(parseHelperMessage(text)).toEqual({
      kind: "launch",
      href: "tavolen-agent:agent%3Aroot%3At1%3Aab-cd?thread=th%20%281%29",
      helper: "Plan the offsite",
      project: "Launch",
      taskHref: "file:///v/My%20Project/.tavolen/tasks/plan.md",
    });
  });

  it("a launch without a title or Todo names the helper by its id", () => {
    expect(handoffNoticeText("launched", { agentId: "a-b-c9" })).toBe(
      "Task launched (helper c9). While Tavolen works, we can keep shaping the next step here.",
    );
    expect(helperThreadLink(undefined, "t")).toBe("tavolen-thread:t");
    expect(helperThreadLink("a", undefined)).toBeUndefined();
  });

  it.each<[Parameters<typeof handoffNoticeText>[0], unknown, string | undefined, string]>([
    [
      "rejected",
      {},
      undefined,
      "I couldn't launch that helper: the task was rejected. I can handle the next step here instead.",
    ],
    ["blocked", { reason: "depth limit reached. " }, undefined, "I couldn't launch that helper: depth limit reached."],
    ["blocked", {}, "no slot", "I couldn't launch that helper: no slot."],
    ["blocked", {}, undefined, "I couldn't launch that helper: the launch was blocked."],
    [
      "skip",
      {},
      undefined,
      "No helper launched. I’ll handle this in the main chat instead, or you can tell me what to change and I’ll propose a revised task card.",
    ],
    [
      "delivered",
      {},
      undefined,
      "Sent. I’ll pick up the next step here — we can keep shaping it from your original prompt.",
    ],
  ])("%s", (outcome, result, reason, text) => {
    expect(handoffNoticeText(outcome, result, reason)).toBe(text);
  });
});

describe("parseHelperMessage", () => {
  it.each<[string, unknown]>([
    ["Task launched. No link here.", null],
    ["  Task launched.\n\n[Open helper thread](tavolen-thread:t1)", { kind: "launch", href: "tavolen-thread:t1" }],
    ["Task launched.\n[Open helper thread](https://evil.example)", null],
    [
      "Helper finished (Scout) — done in 2m 5s.\n\n[Open helper thread](tavolen-agent:a?thread=t)",
      { kind: "finished", helper: "Scout", status: "done", duration: "2m 5s", href: "tavolen-agent:a?thread=t" },
    ],
    [
      "Helper finished — canceled.\n[Open helper thread](tavolen-thread:t)",
      { kind: "finished", status: "canceled", href: "tavolen-thread:t" },
    ],
    ["Helper finished — doneish.\n[Open helper thread](tavolen-thread:t)", null],
    ["Just text", null],
  ])("%j", (message, parsed) => {
    expect(parseHelperMessage(message)).toEqual(parsed);
  });
});
