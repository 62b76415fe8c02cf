// Browser tests of the Review view against the fake bridge.

// `createdAt` holds minutes before now until the page's task list makes
// it a time, so that ages read the same however late a test runs.
export const agentRecord = (agentId, status, minutesAgo, label = agentId) => ({
  agentId,
  parent: "agent:root:T",
  visibility: "visible",
  status,
  label,
  threadId: "T-" + agentId,
  createdAt: minutesAgo,
  ownedResourceCount: 0,
});

// The task list served as the core pages it: the newest first, up to the limit.
export const taskList = (agents) => `
  {
    const now = Date.now();
    const all = ${JSON.stringify(agents)}.map((a) => ({ ...a, createdAt: now - a.createdAt * 60000 }));
    window.__FAKE__.set("tasks/list", (p) => {
      const sorted = [...all].sort((a, b) => b.createdAt - a.createdAt);
      return { agents: sorted.slice(0, p.limit ?? 10), total: all.length };
    });
  }`;

export function registerReviewTests({ test, openPage, check, requests, shot }) {
  const openReview = async (setup) => {
    const opened = await openPage(setup);
    await opened.page.click(".vq-primary-nav .vq-nav-item:has-text('Review')");
    await opened.page.waitForSelector(".vq-review");
    return opened;
  };
  const taskGets = async (page) =>
    (await requests(page)).filter((r) => r.method === "tasks/get").map((r) => r.params.agentId);

  test("review without agent work, and with only running agents selects the newest running one", async () => {
    const empty = await openReview(`window.__FAKE__.fail("tasks/list", "rpc error -32603: no agent runtime");`);
    await empty.page.waitForSelector(".vq-review >> text=No agent work yet.");
    await empty.page.waitForSelector("text=Review an agent's work");
    check(empty.errors.length === 0, "console errors: " + empty.errors.join("; "));

    const { page, errors } = await openReview(
      taskList([
        agentRecord("agent:a", "running", 90, "[research] summarise notes"),
        { ...agentRecord("agent:b", "running", 5, "draft the letter"), currentTool: "shell" },
      ]) +
        `window.__FAKE__.set("tasks/get", (p) => ({ agentId: p.agentId, taskKey: "k", card: null, artifact: null }));`,
    );
    await page.waitForSelector(".vq-review__agent.is-selected[data-agent='agent:b']");
    await page.waitForSelector("text=0 done");
    check((await page.textContent(".vq-review__counts")).includes("2 running · 0 done"), "counts");
    await page.waitForSelector("text=No artifact saved yet");
    await page.waitForSelector("text=The agent is still working. Its result.md will appear here when it finishes.");
    await page.waitForSelector("text=Current tool: shell");
    await page.waitForSelector(".vq-review-task h3 >> text=Draft the letter");
    check(
      (await page.textContent(".vq-review-task")).includes("No live terminal output yet"),
      "View terminal gives its reason",
    );
    check(await page.isDisabled("button:has-text('View terminal')"), "View terminal cannot open without output");
    await page.click("[data-agent='agent:a']");
    await page.waitForSelector(".vq-review-task >> text=In-flight work · 2h ago");
    check((await taskGets(page)).join() === "agent:b,agent:a", "one fetch per selection");
    await shot(page, "review-running");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a finished agent's card and artifact; a failed tasks/get shows Artifact unavailable", async () => {
    const { page, errors } = await openReview(
      taskList([agentRecord("agent:done", "done", 30), agentRecord("agent:bad", "failed", 10)]) +
        `window.__FAKE__.set("tasks/get", (p) => {
          if (p.agentId === "agent:bad") throw "rpc error -32602: unknown agent";
          return {
            agentId: p.agentId,
            taskKey: "k",
            card: { taskTitle: "Numbers checked", goals: ["Sum matches\\n- rows\\n* columns"], reviewArtifact: "report.md" },
            artifact: { fileName: "result.md", content: "# Findings\\n\\nAll **good**. See [source](tavolen-thread:T9)." },
          };
        });`,
    );
    await page.waitForSelector(".vq-review__agent.is-selected[data-agent='agent:done']");
    await page.waitForSelector(".vq-review__artifact h1 >> text=Findings");
    check((await page.textContent(".vq-review__header")).includes("result.md · saved review artifact"), "header line");
    const goal = await page.$$eval(".vq-review-goals > li", (els) => els.map((e) => e.textContent));
    check(goal.join() === "✓Sum matchesrowscolumns", "goal lead and bullets: " + goal.join());
    check((await page.textContent(".vq-review-timeline")).includes("report.md"), "saved artifact name");
    check((await page.textContent(".vq-review-task")).includes("Completed work · 30m ago"), "completed line");
    await page.click("[data-agent='agent:bad']");
    await page.waitForSelector(".vq-review__sheet >> text=Artifact unavailable");
    await page.waitForSelector(".vq-review__sheet >> text=rpc error -32602: unknown agent");
    await page.waitForSelector(".vq-review-task h3 >> text=Agent:bad");
    check((await page.textContent(".vq-review-goals, .vq-review-task")).includes("No structured goals"), "no goals");
    await shot(page, "review-failed");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  for (const [ending, artifact, shown] of [
    [
      "done",
      { fileName: "result.md", content: "# Shipped\n\nThe letter went out." },
      ".vq-review__artifact h1 >> text=Shipped",
    ],
    ["failed", null, ".vq-review__sheet >> text=This agent finished without writing a result.md artifact."],
  ])
    test(`an agent selected while it runs shows what it saved once it is ${ending}`, async () => {
      // The agent runs at first; flipping `__ended` ends it, as the core's
      // "agent/event" does, and only then is its result.md there.
      const { page, errors } = await openReview(`
        window.__ended = null;
        window.__FAKE__.set("tasks/list", () => ({
          agents: [{ ...${JSON.stringify(agentRecord("agent:w", "running", 3, "write the letter"))},
                     status: window.__ended ?? "running", createdAt: Date.now() - 180000 }],
          total: 1,
        }));
        window.__FAKE__.set("tasks/get", (p) => ({ agentId: p.agentId, taskKey: "k", card: null,
          artifact: window.__ended ? ${JSON.stringify(artifact)} : null }));`);
      await page.waitForSelector(".vq-review__sheet >> text=The agent is still working.");
      await page.evaluate((status) => {
        window.__ended = status;
        window.__FAKE__.notify("agent/event", { event: { kind: "statusChanged", agentId: "agent:w", status } });
      }, ending);
      await page.waitForSelector(".vq-review-timeline >> text=Saved review artifact");
      await page.waitForSelector(shown);
      check((await taskGets(page)).length === 2, "read again once, when the agent ended");
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("a long artifact renders its first parts at once and the rest as the page scrolls", async () => {
    const long = Array.from({ length: 400 }, (_, i) => `## Part ${i}\n\n${"Some settled text. ".repeat(40)}\n`).join(
      "\n",
    );
    const { page, errors } = await openReview(
      taskList([agentRecord("agent:long", "done", 3)]) +
        `window.__FAKE__.set("tasks/get", { card: null, artifact: { fileName: "result.md", content: ${JSON.stringify(
          long + "\nLAST LINE\n",
        )} } });`,
    );
    await page.waitForSelector(".vq-review__artifact h2 >> text=Part 0");
    check((await page.$("text=LAST LINE")) === null, "the end waits until it comes near");
    await page.waitForFunction(() => {
      const pane = document.querySelector(".vq-review__right");
      pane.scrollTop = pane.scrollHeight;
      return document.querySelector(".vq-review__artifact").textContent.includes("LAST LINE");
    });
    const headings = await page.$$eval(".vq-review__artifact h2", (els) => els.length);
    check(headings === 400, "every part is there in the end: " + headings);
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a selection change while the artifact loads shows only the newer agent's", async () => {
    const { page, errors } = await openReview(
      taskList([agentRecord("agent:one", "done", 30), agentRecord("agent:two", "done", 60)]) +
        `window.__FAKE__.hold("tasks/get");`,
    );
    await page.waitForSelector("text=Opening artifact…");
    await page.click("[data-agent='agent:two']");
    await page.waitForFunction(() => window.__FAKE__.held("tasks/get") === 2);
    await page.evaluate(() => {
      const F = window.__FAKE__;
      F.release("tasks/get", {
        agentId: "agent:one",
        card: null,
        artifact: { fileName: "result.md", content: "FIRST" },
      });
    });
    await page.waitForSelector("text=Opening artifact…");
    check((await page.$("text=FIRST")) === null, "the first agent's answer is dropped");
    await page.evaluate(() =>
      window.__FAKE__.release("tasks/get", { agentId: "agent:two", card: null, artifact: { content: "SECOND" } }),
    );
    await page.waitForSelector(".vq-review__artifact >> text=SECOND");
    check((await page.$("text=FIRST")) === null, "still only the second");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("Load more history is offered only while fewer agents are loaded than the total", async () => {
    const agents = Array.from({ length: 15 }, (_, i) => agentRecord("agent:n" + i, "done", i + 1));
    const { page, errors } = await openReview(
      taskList(agents) + `window.__FAKE__.set("tasks/get", { card: null, artifact: null });`,
    );
    await page.waitForSelector(".vq-review__agent >> nth=9");
    check((await page.$$(".vq-review__agent")).length === 10, "ten at first");
    await page.click("text=Load more history");
    await page.waitForFunction(() => document.querySelectorAll(".vq-review__agent").length === 15);
    check((await page.$("text=Load more history")) === null, "no more to load");
    const limits = (await requests(page)).filter((r) => r.method === "tasks/list").map((r) => r.params.limit);
    check(limits.includes(10) && limits.includes(20), "limits asked: " + limits.join());
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("feedback starts a thread on the first send and sends the turn to it", async () => {
    const { page, errors } = await openReview(
      taskList([agentRecord("agent:done", "done", 3)]) +
        `const F = window.__FAKE__;
        F.set("tasks/get", { card: null, artifact: null });
        F.set("thread/start", { threadId: "FB1" });
        F.set("turn/send", { threadId: "FB1", turnId: "turn-fb" });`,
    );
    await page.click(".vq-review__tab:has-text('Feedback')");
    await page.waitForSelector(".vq-review__feedback >> text=Start a conversation.");
    await page.fill(".vq-review__feedback .composer__input", "Please shorten the summary.");
    await page.click(".vq-review__feedback button:has-text('Send')");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
    const sent = (await requests(page)).filter((r) => r.method === "thread/start" || r.method === "turn/send");
    check(
      JSON.stringify(sent) ===
        JSON.stringify([
          { method: "thread/start", params: {} },
          { method: "turn/send", params: { threadId: "FB1", text: "Please shorten the summary." } },
        ]),
      "thread/start then turn/send: " + JSON.stringify(sent),
    );
    await page.evaluate(() => {
      const F = window.__FAKE__;
      F.notify("turn/event", {
        turnId: "turn-fb",
        threadId: "FB1",
        event: { kind: "outputTextDelta", itemId: "i1", delta: "Shortened." },
      });
      F.notify("turn/event", { turnId: "turn-fb", threadId: "FB1", event: { kind: "completed", usage: {} } });
    });
    await page.waitForSelector(".vq-review__feedback .msg--assistant >> text=Shortened.");
    check(await page.isHidden(".vq-review-task"), "the details tab is hidden while feedback shows");
    await shot(page, "review-feedback");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
