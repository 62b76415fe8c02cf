// Browser tests of task-card proposals and launched-helper messages.
export function taskCardTests({ test, check, openPage, requests, turnEvent, send, notify, shot }) {
  const spawnInput = {
    task: "Research media companies that chased cheaper output",
    label: "research",
    mode: "background",
  };

  async function cardSetup(page, toolUseId) {
    await turnEvent(page, "turn_1", {
      kind: "approvalRequested",
      itemId: "x" + toolUseId,
      toolUseId,
      agentId: "agent:root:T1",
      name: "spawn_agent",
      input: spawnInput,
    });
    await page.waitForSelector(".task-card >> text=Proposed task");
  }

  test("a live task card is edited and handed off, another skipped", async () => {
    const { page, errors } = await openPage();
    await send(page, "Find me examples", "turn_1");
    await page.evaluate(() => window.__FAKE__.set("turn/approve", { delivered: true }));
    await turnEvent(page, "turn_1", {
      kind: "toolUseRequested",
      itemId: "d1",
      toolUseId: "tu_draft",
      agentId: "agent:root:T1",
      name: "draft_task_card",
      input: {},
    });
    await page.waitForSelector("text=Proposing task card…");
    await cardSetup(page, "tu_1");
    check((await page.$("text=Proposing task card…")) === null, "no placeholder while a card is pending");
    check((await page.inputValue("[aria-label='Task title']")) === "Research Examples", "title drafted");
    check((await page.$$(".task-card__goal")).length === 2, "two drafted goals");
    await shot(page, "task-card");
    await page.fill("[aria-label='Task title']", "  Media shifts  ");
    while ((await page.$$(".task-card__goal")).length) await page.click("[aria-label='Remove goal']");
    await page.click("text=Hand off to Tavolen →");
    await page.waitForSelector(".task-card", { state: "detached" });
    await cardSetup(page, "tu_2");
    await page.click(".task-card >> text=Skip");
    await page.waitForSelector(".task-card", { state: "detached" });
    const approvals = (await requests(page)).filter((r) => r.method === "turn/approve").map((r) => r.params);
    check(
      JSON.stringify(approvals) ===
        JSON.stringify([
          {
            toolUseId: "tu_1",
            approve: true,
            agentId: "agent:root:T1",
            editedInput: {
              label: "research",
              mode: "background",
              decision: "ready",
              task: "Media shifts",
              review_artifact: "Research brief document with examples, specifics, and source links",
              review_before_run: true,
            },
          },
          { toolUseId: "tu_2", approve: true, agentId: "agent:root:T1", editedInput: { decision: "skip" } },
        ]),
      "turn/approve params: " + JSON.stringify(approvals),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a queued task card is answered and its launch told as a card", async () => {
    const queued = {
      id: 7,
      kind: "tool_call",
      status: "pending",
      createdAt: 1,
      payload: { name: "spawn_agent", input: spawnInput, agentId: "agent:root:T1" },
    };
    const { page, errors } = await openPage(`
      window.__FAKE__.set("approvals/list", { items: [${JSON.stringify(queued)}] });
      window.__FAKE__.set("approvals/respond", {
        approvedTool: { status: "running", result: { agent_id: "agent:x-7", thread_id: "T9", task_title: "Media (shifts)" } },
      });
      window.__FAKE__.set("thread/start", { threadId: "T1" });
      window.__FAKE__.set("thread/append_notice", null);
    `);
    // The Escalations view is reached through the command palette.
    await page.waitForSelector("text=This is the start of your conversation with Tavolen.");
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+k");
    await page.fill("input[aria-label='Command palette search']", "Escalations");
    await page.click(".vq-palette__item >> text=Go to Escalations");
    await page.waitForSelector(".task-card >> text=Proposed task");
    await page.click("text=Hand off to Tavolen →");
    await page.waitForSelector(".helper-launch >> text=Media shifts");
    const sent = await requests(page);
    const respond = sent.find((r) => r.method === "approvals/respond");
    check(respond.params.id === 7 && respond.params.action === "approve", "approves the queued call");
    check(respond.params.editedInput.decision === "ready", "with the edited input");
    const notice = sent.find((r) => r.method === "thread/append_notice");
    check(
      notice && notice.params.text.startsWith("Task launched (Media shifts). While Tavolen works"),
      "the notice is recorded: " + JSON.stringify(notice),
    );
    check(notice.params.text.endsWith("[Open helper thread](tavolen-agent:agent%3Ax-7?thread=T9)"), "with the link");
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "helper-launched");
  });

  test("a queued task card of the conversation's own helper shows in the conversation", async () => {
    const queued = (agentId, id) => ({
      id,
      kind: "tool_call",
      status: "pending",
      createdAt: 1,
      payload: { toolUseId: "q" + id, name: "spawn_agent", input: spawnInput, agentId },
    });
    const { page, errors } = await openPage(`
      window.__FAKE__.set("agent/list", { agents: [
        { agentId: "agent:helper-1", parent: "agent:root:T1", visibility: "visible", status: "running", label: "Scout", threadId: "T1", createdAt: 1, ownedResourceCount: 0 },
      ], total: 1 });
      window.__FAKE__.set("approvals/list", { items: [${JSON.stringify(queued("agent:helper-1", 8))}, ${JSON.stringify(queued("agent:root:T7", 9))}] });
      window.__FAKE__.set("approvals/respond", { approvedTool: { status: "skipped" } });
      window.__FAKE__.set("thread/start", { threadId: "T1" });
      window.__FAKE__.set("thread/append_notice", null);
    `);
    await send(page, "Find me examples", "turn_1");
    await notify(page, "approvals/added", {});
    await page.waitForSelector(".chat__messages .task-card >> text=Proposed task");
    check((await page.$$(".chat__messages .task-card")).length === 1, "only this conversation's helper");
    await page.click(".chat__messages .task-card >> text=Skip");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "thread/append_notice"));
    const sent = await requests(page);
    const respond = sent.find((r) => r.method === "approvals/respond");
    check(
      respond.params.id === 8 && respond.params.action === "approve" && respond.params.editedInput.decision === "skip",
      "answered through the queue: " + JSON.stringify(respond.params),
    );
    const notice = sent.find((r) => r.method === "thread/append_notice");
    check(notice.params.text.startsWith("No helper launched."), "the notice: " + notice.params.text);
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a launch message without its thread link stays text", async () => {
    const entries = [
      { seq: 1, ts: 1, kind: "assistant_turn", content: "Task launched (Scout). Working.", threadId: "T1" },
      {
        seq: 2,
        ts: 2,
        kind: "assistant_turn",
        content: "Task launched (Scout).\n\n[Open helper thread](tavolen-thread:T5)",
        threadId: "T1",
      },
    ];
    const { page, errors } = await openPage(`window.__FAKE__.history(${JSON.stringify(entries)});`);
    await page.waitForSelector("#stream-entry-2 .helper-launch >> text=Scout");
    check((await page.$("#stream-entry-1 .helper-launch")) === null, "the first stays a message");
    check((await page.textContent("#stream-entry-1 .msg__body")).includes("Task launched (Scout)"), "shown as text");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
