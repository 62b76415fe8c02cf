// Browser tests of the conversations Review opens: the Feedback thread with
// what its turns and its agents ask of the user and its agents' roster, and
// the read-only dialog of an agent's own thread with its steer bar.
import { agentRecord, taskList } from "./review.mjs";
import { installClock, pauseClock } from "./pausedClock.mjs";

const spawnInput = { task: "Research media companies that chased cheaper output", mode: "background" };
// A 1×1 JPEG, as an agent's browser frame.
const FRAME_A =
  "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";
const FRAME_B = FRAME_A.replace("BAQABPxA=", "BAQABPxB=");

// The Feedback thread "FB1" with one running helper of its own, "Scout".
const feedbackSetup = (extra = "") =>
  taskList([agentRecord("agent:done", "done", 3)]) +
  `const F = window.__FAKE__;
  F.set("tasks/get", { card: null, artifact: null });
  F.set("thread/start", { threadId: "FB1" });
  F.set("turn/send", { threadId: "FB1", turnId: "turn-fb" });
  F.set("turn/approve", null);
  F.set("thread/append_notice", null);
  F.set("agent/list", { agents: [
    { agentId: "agent:scout", parent: "agent:root:FB1", visibility: "visible", status: "running", label: "[research] Scout", threadId: "T-scout", createdAt: 1, ownedResourceCount: 0 },
    { agentId: "agent:elsewhere", parent: "agent:root:OTHER", visibility: "visible", status: "running", label: "Elsewhere", threadId: "T-else", createdAt: 1, ownedResourceCount: 0 },
  ], total: 2 });
  ${extra}`;

const queuedCall = (id, agentId, name, input) => ({
  id,
  kind: "tool_call",
  status: "pending",
  createdAt: 1,
  payload: { toolUseId: "q" + id, name, input, agentId },
});

export function registerReviewConversationTests({ test, openPage, check, requests, notify, shot }) {
  const inFeedback = ".vq-review__feedback ";
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const turnEvent = (page, event) =>
    notify(page, "turn/event", { turnId: "turn-fb", threadId: "FB1", agentId: "agent:root:FB1", event });

  // Review's Feedback tab with its thread started by a first message.
  const openFeedback = async (extra) => {
    const opened = await openPage(feedbackSetup(extra));
    const { page } = opened;
    await page.click(".vq-primary-nav .vq-nav-item:has-text('Review')");
    await page.click(".vq-review__tab:has-text('Feedback')");
    await page.fill(inFeedback + ".composer__input", "Find me examples");
    await page.click(inFeedback + "button:has-text('Send')");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
    return opened;
  };

  test("feedback: a helper launch that needs review is proposed, edited and handed off from its task card", async () => {
    const { page, errors } = await openFeedback();
    await turnEvent(page, {
      kind: "toolUseRequested",
      itemId: "d1",
      toolUseId: "tu_draft",
      agentId: "agent:root:FB1",
      name: "draft_task_card",
      input: {},
    });
    await page.waitForSelector(inFeedback + ">> text=Proposing task card…");
    await turnEvent(page, {
      kind: "approvalRequested",
      itemId: "a1",
      toolUseId: "tu_spawn",
      agentId: "agent:root:FB1",
      name: "spawn_agent",
      input: spawnInput,
    });
    await page.waitForSelector(inFeedback + ".task-card >> text=Proposed task");
    check((await page.$(inFeedback + ">> text=Proposing task card…")) === null, "no placeholder beside the card");
    check((await page.$(inFeedback + ".approval-card")) === null, "a task card, not a plain approval");
    await page.fill(inFeedback + "[aria-label='Task title']", "  Media shifts  ");
    await shot(page, "feedback-task-card");
    await page.click(inFeedback + ">> text=Hand off to Tavolen →");
    await page.waitForSelector(inFeedback + ".task-card", { state: "detached" });
    const approvals = await sent(page, "turn/approve");
    check(approvals.length === 1, "one answer: " + JSON.stringify(approvals));
    const [answer] = approvals;
    check(
      answer.toolUseId === "tu_spawn" && answer.approve === true && answer.agentId === "agent:root:FB1",
      "approves the live call of the thread's root: " + JSON.stringify(answer),
    );
    check(
      answer.editedInput.decision === "ready" &&
        answer.editedInput.task === "Media shifts" &&
        answer.editedInput.review_before_run === true,
      "with the edited card: " + JSON.stringify(answer.editedInput),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // Queued calls of this thread's agents are answered where the user talks
  // about the work; another thread's are not shown.
  const queuedCases = [
    {
      name: "a tool approval of the thread's helper, declined",
      item: queuedCall(21, "agent:scout", "shell", { command: ["rm", "-rf", "out"] }),
      shows: ".approval-card",
      answer: async (page) => {
        check((await page.textContent(inFeedback + ".approval-card")).includes("Scout"), "asked by the helper");
        await page.click(inFeedback + ".approval-card >> text=Decline");
      },
      respond: { id: 21, action: "decline" },
      notice: null,
    },
    {
      name: "a helper launch of the thread's root, handed off",
      item: queuedCall(22, "agent:root:FB1", "spawn_agent", spawnInput),
      shows: ".task-card >> text=Proposed task",
      answer: async (page) => {
        await page.click(inFeedback + ">> text=Hand off to Tavolen →");
        await page.waitForSelector(inFeedback + ".helper-launch >> text=Media");
      },
      respond: { id: 22, action: "approve" },
      notice: "Task launched (Media). While Tavolen works",
    },
  ];
  for (const c of queuedCases)
    test("feedback: a queued approval is answered in the thread: " + c.name, async () => {
      const { page, errors } = await openFeedback(`
        F.set("approvals/respond", { approvedTool: { status: "running", result: { agent_id: "agent:x-7", thread_id: "T9", task_title: "Media" } } });`);
      await page.evaluate(
        (items) => window.__FAKE__.set("approvals/list", { items }),
        [c.item, queuedCall(30, "agent:elsewhere", "shell", { command: ["ls"] })],
      );
      await notify(page, "approvals/added", {});
      await page.waitForSelector(inFeedback + c.shows);
      const cards = await page.$$(inFeedback + ".approval-card, " + inFeedback + ".task-card");
      check(cards.length === 1, "another thread's approval is not shown: " + cards.length);
      await c.answer(page);
      await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "approvals/respond"));
      const [respond, ...more] = await sent(page, "approvals/respond");
      check(more.length === 0, "answered once");
      check(
        respond.id === c.respond.id && respond.action === c.respond.action,
        "answered through the queue: " + JSON.stringify(respond),
      );
      if (c.notice) {
        await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "thread/append_notice"));
        const [notice] = await sent(page, "thread/append_notice");
        check(
          notice.threadId === "FB1" && notice.text.startsWith(c.notice),
          "the hand-off is recorded in the feedback thread: " + JSON.stringify(notice),
        );
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("feedback: the thread's running agents open their roster, where an agent's browser can be watched", async () => {
    const { page, errors } = await openFeedback();
    await page.click(inFeedback + "button:has-text('1 agent running in this thread')");
    const roster = ".vq-dialog[aria-label='Agents in this thread'] ";
    await page.waitForSelector(roster + ".agent-row >> text=Scout");
    check((await page.$(roster + ">> text=Elsewhere")) === null, "only this thread's agents");
    check((await page.$(roster + "[aria-label='Watch the browser']")) === null, "no browser view before a frame");
    await page.evaluate(
      (data) => window.__FAKE__.event("tavolen://browser-frame", { group: "agent:scout/browser", data }),
      FRAME_A,
    );
    await page.click(roster + "[aria-label='Watch the browser']");
    const image = roster + 'img[alt="Live view of the agent\'s browser"]';
    await page.waitForFunction(
      ([sel, data]) => document.querySelector(sel)?.getAttribute("src") === "data:image/jpeg;base64," + data,
      [image, FRAME_A],
    );
    await page.evaluate(
      (data) => window.__FAKE__.event("tavolen://browser-frame", { group: "agent:scout/browser", data }),
      FRAME_B,
    );
    await page.waitForFunction(
      ([sel, data]) => document.querySelector(sel)?.getAttribute("src") === "data:image/jpeg;base64," + data,
      [image, FRAME_B],
    );
    // Another group's frames do not reach this view.
    await page.evaluate(() =>
      window.__FAKE__.event("tavolen://browser-frame", { group: "agent:elsewhere/browser", data: "AAAA" }),
    );
    check((await page.getAttribute(image, "src")).endsWith(FRAME_B), "still Scout's frame");
    check((await page.getAttribute(image, "draggable")) === "false", "the picture is not draggable");
    await shot(page, "roster-browser-view");
    await page.click(roster + "[aria-label='Hide browser view']");
    await page.waitForSelector(image, { state: "detached" });
    // A retired agent's browser is gone with it.
    await notify(page, "agent/event", { event: { kind: "retired", agentId: "agent:scout" } });
    await page.waitForSelector(roster + "[aria-label='Watch the browser']", { state: "detached" });
    check((await page.$(roster + ".agent-row >> text=Scout")) !== null, "the agent itself stays listed");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // Review with a helper still at work in its own thread "T-agent:w".
  const workerSetup = `
    const F = window.__FAKE__;
    const worker = { agentId: "agent:w", parent: "agent:root:T", visibility: "visible", status: "running", label: "[research] Sources", threadId: "T-agent:w", createdAt: 1, ownedResourceCount: 0 };
    F.set("agent/list", { agents: [worker], total: 1 });
    F.set("tasks/get", { card: null, artifact: null });
    F.set("thread/resume", null);
    F.set("thread/messages", { messages: [{ role: "user", text: "Find three sources" }, { role: "assistant", text: "Looking now." }] });
    F.set("agent/redirect", null);
    F.set("agent/cancel", { canceled: ["agent:w"] });`;
  const openWorkerDialog = async (options) => {
    const opened = await openPage(
      taskList([{ ...agentRecord("agent:w", "running", 2, "[research] Sources"), threadId: "T-agent:w" }]) +
        workerSetup,
      options,
    );
    const { page } = opened;
    await page.click(".vq-primary-nav .vq-nav-item:has-text('Review')");
    await page.click(".vq-review__header button:has-text('View conversation ↗')");
    await page.waitForSelector(".conversation-dialog__body .msg--assistant >> text=Looking now.");
    return opened;
  };

  test("the conversation dialog shows an agent's thread live and read-only", async () => {
    const { page, errors } = await openWorkerDialog();
    const body = ".conversation-dialog__body ";
    check((await page.$(body + ".composer")) === null, "no composer");
    const resumed = await sent(page, "thread/resume");
    check(JSON.stringify(resumed) === JSON.stringify([{ threadId: "T-agent:w" }]), "resumes the agent's thread");
    const live = (event) =>
      notify(page, "turn/event", { turnId: "tw1", threadId: "T-agent:w", agentId: "agent:w", event });
    await live({ kind: "outputTextDelta", itemId: "o1", delta: "The second source says" });
    await page.waitForSelector(body + ".msg--assistant.msg--pending >> text=The second source says");
    await live({ kind: "outputTextDelta", itemId: "o1", delta: " otherwise." });
    await live({ kind: "completed", usage: {} });
    await page.waitForSelector(body + ".msg--assistant:not(.msg--pending) >> text=The second source says otherwise.");
    await shot(page, "conversation-dialog-live");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  const steerCases = [
    {
      kind: "redirect",
      steer: async (page) => {
        await page.click(".vq-dialog__title [aria-label='Redirect agent']");
        const redirect = ".vq-dialog[aria-label='Redirect Sources'] ";
        await page.fill(redirect + "textarea", "Use only primary sources");
        await page.click(redirect + ".vq-dialog__actions button:has-text('Redirect')");
      },
      request: ["agent/redirect", { agentId: "agent:w", task: "Use only primary sources" }],
      banner: "Redirected — stopping the current step, picking up the new task.",
    },
    {
      kind: "cancel",
      steer: async (page) => {
        page.once("dialog", (d) => d.accept());
        await page.click(".vq-dialog__title [aria-label='Cancel agent']");
      },
      request: ["agent/cancel", { agentId: "agent:w" }],
      banner: "Canceled — this agent and its sub-agents are shutting down.",
    },
  ];
  for (const c of steerCases)
    test("the conversation dialog's steer bar: " + c.kind + " shows its banner for six seconds", async () => {
      const { page, errors } = await openWorkerDialog({ beforeLoad: (p) => installClock(p) });
      await pauseClock(page);
      await c.steer(page);
      await page.waitForSelector(".conversation-dialog__banner >> text=" + c.banner);
      const [method, params] = c.request;
      check(JSON.stringify(await sent(page, method)) === JSON.stringify([params]), method + " sent");
      await page.clock.runFor(5800);
      check((await page.$(".conversation-dialog__banner")) !== null, "still shown before six seconds");
      await page.clock.runFor(400);
      await page.waitForSelector(".conversation-dialog__banner", { state: "detached" });
      // Dismissed by hand, too.
      await c.steer(page);
      await page.click(".conversation-dialog__banner [aria-label='Dismiss']");
      await page.waitForSelector(".conversation-dialog__banner", { state: "detached" });
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });
}
