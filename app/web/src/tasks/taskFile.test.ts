import { describe, expect, it } from "vitest";
import YAML from "yaml";
import { unquoteValue } from "./frontmatterValue";
import { parseTaskFile, serializeTaskFile, sortTasks, taskStatusLabel, type TaskFile } from "./taskFile";

const PATH = "/vault/p/.tavolen/tasks/t.md";

function task(overrides: Partial<TaskFile> = {}): TaskFile {
  return {
    path: PATH,
    title: "Write the brief",
    workstream: "General",
    status: "not_started",
    assignee: "user",
    createdAt: "March 3, 2026 at 9:05 AM",
    updatedAt: "March 3, 2026 at 9:05 AM",
    order: 0,
    goals: [],
    whatYouReview: "",
    timeline: [],
    frontmatter: {},
    ...overrides,
  };
}

function frontmatterOf(text: string): string {
  return text.split("\n---")[0].slice(4);
}

describe("parseTaskFile", () => {
  const FILE = [
    "\uFEFF---",
    "type: project_task",
    'title: "Ship \\"v2\\""',
    "workstream: 'Launch ''26'",
    "status: in_progress",
    "order: 3",
    "  indented: ignored",
    "- listed",
    "tavolen_agent_id: agent-1",
    "---",
    "Intro text is not read.",
    "## Goals",
    "",
    "- [x] **Draft:** the outline",
    "  - [ ] nested goal",
    "* [ ] star goal is not a goal",
    "- [X] Upper check",
    "",
    "## What you review",
    "",
    "The outline.",
    "",
    "## Timeline",
    "",
    "### March 3, 2026",
    "",
    "- agent: You",
    "- agent_flavor: user",
    "- action: Drafted a plan for this task",
    "- action_details:",
    '  - label: "notes.md"',
    "    ref: notes.md",
    "  - label: second",
    "## Goals",
    "- [ ] a second goals section is ignored",
  ].join("\r\n");

  it("reads frontmatter, the three sections and the timeline", () => {
    const parsed = parseTaskFile(FILE, PATH);
    expect(parsed).toMatchObject({
      title: 'Ship "v2"',
      workstream: "Launch '26",
      status: "in_progress",
      assignee: "unassigned",
      order: 3,
      whatYouReview: "The outline.",
    });
    expect(parsed.goals).toEqual([
      { text: "**Draft:** the outline", checked: true },
      { text: "nested goal", checked: false },
      { text: "Upper check", checked: true },
    ]);
    expect(parsed.timeline).toEqual([
      {
        at: "March 3, 2026",
        agent: "You",
        agentFlavor: "user",
        action: "Drafted a plan for this task",
        actionDetails: [{ label: "notes.md", ref: "notes.md" }, { label: "second" }],
      },
    ]);
    expect(Object.keys(parsed.frontmatter)).toEqual([
      "type",
      "title",
      "workstream",
      "status",
      "order",
      "tavolen_agent_id",
    ]);
  });

  it.each([
    ["no frontmatter", "## Goals\n- [ ] one", 1],
    ["a frontmatter block without a key line is body", "---\n- item\n---\n## Goals\n- [ ] one", 1],
    ["an unclosed block is body", "---\ntitle: x\n## Goals\n- [ ] one", 1],
    ["empty text", "", 0],
  ])("%s parses with defaults", (_name, text, goals) => {
    const parsed = parseTaskFile(text, PATH);
    expect(parsed).toMatchObject({ title: "", status: "not_started", assignee: "unassigned", order: undefined });
    expect(parsed.goals).toHaveLength(goals);
  });

  it.each([
    ["abc", undefined],
    ["", undefined],
    ["2.5", 2.5],
    ["Infinity", undefined],
  ])("order %j reads as %j", (raw, order) => {
    expect(parseTaskFile(`---\norder: ${raw}\n---\n`, PATH).order).toBe(order);
  });
});

describe("serializeTaskFile", () => {
  it("writes the frontmatter in the stored key order, agent_managed in place or last", () => {
    const stored = parseTaskFile("---\ntavolen_agent_id: a1\nstatus: done\ncustom: keep me\n---\n## Goals\n", PATH);
    const written = serializeTaskFile({ ...stored, status: "blocked", title: "T", order: 2 });
    expect(frontmatterOf(written).split("\n")).toEqual([
      "tavolen_agent_id: a1",
      "status: blocked",
      "custom: keep me",
      "type: project_task",
      'title: "T"',
      'workstream: ""',
      "assignee: unassigned",
      'created: ""',
      'updated: ""',
      "order: 2",
      "agent_managed: true",
    ]);
    const again = serializeTaskFile(parseTaskFile(written, PATH));
    expect(frontmatterOf(again).split("\n").slice(9)).toEqual(["order: 2", "agent_managed: true"]);
  });

  it("keeps keys named like an object's own members as plain fields", () => {
    const stored = parseTaskFile(
      "---\nconstructor: builder\n__proto__: odd\ntoString: yes please\nstatus: done\n---\n## Goals\n",
      PATH,
    );
    expect(stored.status).toBe("done");
    const written = serializeTaskFile({ ...stored, status: "blocked" });
    expect(frontmatterOf(written).split("\n").slice(0, 4)).toEqual([
      "constructor: builder",
      "__proto__: odd",
      "toString: yes please",
      "status: blocked",
    ]);
    expect(parseTaskFile(written, PATH).frontmatter.__proto__).toBe("odd");
  });

  it("writes the sections and keeps extra ones of the previous text, not the text above them", () => {
    const previous = "---\ntitle: x\n---\nabove\n## Notes  \n\nkeep   \n\n## Goals\n- [ ] old\n## Links\n";
    const written = serializeTaskFile(
      task({
        goals: [
          { text: "one", checked: true },
          { text: "two", checked: false },
        ],
        timeline: [
          {
            at: "now",
            agent: "You",
            agentFlavor: "user",
            action: "Changed",
            actionDetails: [{ label: 'a "q"', ref: "r.md" }, { label: "plain" }],
          },
        ],
      }),
      previous,
    );
    const body = written.slice(written.indexOf("\n---\n") + 5);
    expect(body).toBe(
      [
        "",
        "## Goals",
        "",
        "- [x] one",
        "- [ ] two",
        "",
        "## What you review",
        "",
        "## Timeline",
        "",
        "### now",
        "",
        "- agent: You",
        "- agent_flavor: user",
        "- action: Changed",
        "- action_details:",
        '  - label: "a \\"q\\""',
        "    ref: r.md",
        "  - label: plain",
        "",
        "## Notes",
        "",
        "keep",
        "",
        "## Links",
        "",
      ].join("\n"),
    );
    const reread = parseTaskFile(written, PATH);
    expect(reread.timeline[0].actionDetails).toEqual([{ label: 'a "q"', ref: "r.md" }, { label: "plain" }]);
  });

  it("reads back a title with a double quote unchanged", () => {
    const written = serializeTaskFile(task({ title: 'Say "hi"' }));
    expect(written).toContain('title: "Say \\"hi\\""');
    expect(parseTaskFile(written, PATH).title).toBe('Say "hi"');
  });

  // Values the core's YAML reader would read otherwise when written plain.
  it.each([
    "waiting: legal",
    "#x",
    "- a",
    "true",
    "null",
    "0012",
    "1e3",
    "line one\nline two",
    " padded ",
    "",
    'a "quote"',
    "back\\slash",
    "tab\there",
    "[list]",
    "{map}",
    "&anchor",
    "*alias",
    "% directive",
    "plain words stay plain",
    "naïve café 😀",
  ])("a note %j survives a write and a read, as the line reader and as YAML", (value) => {
    const stored = parseTaskFile("---\ntitle: x\n---\n", PATH);
    const written = serializeTaskFile({ ...stored, frontmatter: { ...stored.frontmatter, note: value } });
    expect(parseTaskFile(written, PATH).frontmatter.note).toBe(value);
    const yaml = YAML.parse(frontmatterOf(written)) as Record<string, unknown>;
    expect(yaml.note).toBe(value);
    expect(yaml.title).toBe("x");
  });

  it("writes a value plain when YAML reads it back as itself", () => {
    const written = serializeTaskFile(task({ status: "in_progress", assignee: "tavolen" }));
    expect(written).toContain("\nstatus: in_progress\n");
    expect(written).toContain("\nassignee: tavolen\n");
    expect(written).toContain("\ncreated: March 3, 2026 at 9:05 AM\n");
  });

  it("keeps a quoted value quoted after an edit", () => {
    const file = '---\ntitle: "Plan"\nnote: "waiting: legal"\n---\n## Goals\n';
    const edited = { ...parseTaskFile(file, PATH), status: "blocked" };
    expect(serializeTaskFile(edited, file)).toContain('\nnote: "waiting: legal"\n');
  });
});

// Values a user or a model may type that a line reader could take for a
// line's end or drop, with the line the interface writes for each (the core's
// tests read these same lines with its YAML reader).
const HOSTILE_TITLES: [string, string][] = [
  ["a\rb", String.raw`title: "a\rb"`],
  ["ends in CR\r", String.raw`title: "ends in CR\r"`],
  ["x\u2028y", String.raw`title: "x\u2028y"`],
  ["x\u2029y", String.raw`title: "x\u2029y"`],
  ["x\u0085y", String.raw`title: "x\x85y"`],
  ["del\x7f", String.raw`title: "del\x7f"`],
  ["tab\tand\x01", String.raw`title: "tab\tand\x01"`],
  ["nul\0!", String.raw`title: "nul\x00!"`],
  ["\u00a0leading no-break space", 'title: "\u00a0leading no-break space"'],
  ["\ufeffleading BOM", 'title: "\ufeffleading BOM"'],
];

// The lines the core writes for hostile values (its own tests check that it
// writes exactly these).
const CORE_WRITTEN_TITLES: [string, string][] = [
  [String.raw`title: "a\rb"`, "a\rb"],
  [String.raw`title: "ends in CR\r"`, "ends in CR\r"],
  [String.raw`title: "x\u2028y"`, "x\u2028y"],
  [String.raw`title: "x\u2029y"`, "x\u2029y"],
  [String.raw`title: "x\x85y"`, "x\u0085y"],
  [String.raw`title: "del\x7f"`, "del\x7f"],
  [String.raw`title: "bell\x07"`, "bell\x07"],
  [String.raw`title: "esc\x1b[0m"`, "esc\x1b[0m"],
  [String.raw`title: "nul\x00!"`, "nul\0!"],
  [String.raw`title: "caf\xe9\u2028"`, "café\u2028"],
  ["title: \u00a0leading no-break space", "\u00a0leading no-break space"],
  [String.raw`title: "\ufeffleading BOM"`, "\ufeffleading BOM"],
  [String.raw`title: "line one\nline two"`, "line one\nline two"],
];

describe("hostile values", () => {
  it.each(HOSTILE_TITLES)("%j is written as %s and read back by both readers", (value, line) => {
    const written = serializeTaskFile(task({ title: value, status: `blocked${value}` }));
    const lines = frontmatterOf(written).split("\n");
    expect(lines).toContain(line);
    expect(lines).toHaveLength(9);
    const reread = parseTaskFile(written, PATH);
    expect(reread.title).toBe(value);
    expect(reread.status).toBe(`blocked${value}`);
    expect(reread.assignee).toBe("user");
    const yaml = YAML.parse(frontmatterOf(written)) as Record<string, unknown>;
    expect(yaml.title).toBe(value);
    expect(yaml.status).toBe(`blocked${value}`);
    // A second save keeps every key and value.
    expect(serializeTaskFile(reread, written)).toBe(written);
  });

  it.each(CORE_WRITTEN_TITLES)("the core's line %s reads as %j", (line, value) => {
    const file = `---\ntype: project_task\n${line}\nstatus: in_progress\n---\n## Goals\n`;
    const read = parseTaskFile(file, PATH);
    expect(read.title).toBe(value);
    expect(read.status).toBe("in_progress");
  });
});

describe("unquoteValue", () => {
  it.each([
    ['"a\\nb"', "a\nb"],
    ['"\\u00e9\\x41"', "éA"],
    ['"C:\\work"', "C:\\work"],
    ['"ends in a backslash\\"', "ends in a backslash\\"],
    ["'it''s'", "it's"],
    ['"', '"'],
    ["  bare  ", "bare"],
    ["\u00a0kept\u2028", "\u00a0kept\u2028"],
  ])("%j reads as %j", (raw, text) => {
    expect(unquoteValue(raw)).toBe(text);
  });
});

describe("task status and order", () => {
  it.each([
    ["needs_review", "Needs review"],
    ["wont_do", "Wont do"],
    ["", "Not started"],
    ["PAUSED", "Paused"],
  ])("%j is shown as %j", (status, label) => {
    expect(taskStatusLabel(status)).toBe(label);
  });

  it("sorts by order, tasks without one after, then by creation date", () => {
    const tasks = [
      task({ path: "two", order: 2 }),
      task({ path: "none-late", order: undefined, createdAt: "2026-03-04T00:00:00Z" }),
      task({ path: "none-early", order: undefined, createdAt: "2026-03-01T00:00:00Z" }),
      task({ path: "one", order: 1 }),
    ];
    expect(sortTasks(tasks).map((t) => t.path)).toEqual(["one", "two", "none-early", "none-late"]);
  });

  it("compares creation texts that are not dates as text", () => {
    const tasks = [
      task({ path: "b", order: undefined, createdAt: "b" }),
      task({ path: "a", order: undefined, createdAt: "A" }),
    ];
    expect(sortTasks(tasks).map((t) => t.path)).toEqual(["a", "b"]);
  });
});
