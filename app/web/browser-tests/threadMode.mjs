// Browser tests of per-thread mode ("tavolen.oneChat" = "false"): the chat
// panel holds the per-thread conversation, and the vault sidebar's threads
// section starts, resumes and switches threads.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { layoutSetup } from "./widgetTests.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const WORK = "/vault/spaces/work";
const NOTES = WORK + "/library/notes.md";
const TASK = WORK + "/projects/launch/.tavolen/tasks/fix-door.md";

// Two recorded threads with their messages; thread/start makes a third,
// which thread/list lists from then on. The space holds a document and a
// project's task; `sidebar` is the stored sidebar flag.
const setup = (oneChat, sidebar = "false", extra = "") =>
  placesFake +
  `
  {
    const F = window.__FAKE__;
    F.vault.space("work", "Work", { active: true });
    F.vault.add("${NOTES}");
    F.vault.contents.set("${NOTES}", "# Notes\\n\\nFirst line.\\n");
    F.vault.project("work", "launch", "Launch");
    F.vault.add("${TASK}");
    F.vault.contents.set("${TASK}", "---\\ntype: project_task\\ntitle: Fix door\\nstatus: not_started\\n---\\n");
    localStorage.setItem("tavolen.oneChat", ${JSON.stringify(oneChat)});
    localStorage.setItem("tavolen.spacesSidebar", ${JSON.stringify(sidebar)});
    const threads = [
      { threadId: "T1", title: "Plans" },
      { threadId: "T2", title: "Groceries" },
    ];
    const messages = {
      T1: [{ role: "user", text: "What is the plan?" }, { role: "assistant", text: "Ship on Friday." }],
      T2: [{ role: "user", text: "Milk?" }, { role: "assistant", text: "Two litres." }],
    };
    F.set("thread/list", () => ({ threads: structuredClone(threads), nextCursor: null }));
    F.set("thread/resume", null);
    F.set("thread/messages", (p) => ({ messages: messages[p.thread_id] ?? [] }));
    F.set("thread/start", () => {
      threads.unshift({ threadId: "T3", title: "Fresh" });
      return { threadId: "T3" };
    });
    F.set("turn/send", { threadId: "T3", turnId: "turn-1" });
  }
  ${extra}`;

export function registerThreadModeTests({ test, openPage, check, requests, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const thread = (title) => `[data-sidebar=vault] .vq-project__link >> text=${title}`;
  const chat = ".vq-chat .vq-thread-chat";
  // Sends a message in a fresh thread (T3), whose turn then asks to write a
  // file: the approval card the tests answer.
  const sendForApproval = async (page) => {
    await page.fill(chat + " .composer__input", "Write a note");
    await page.click(chat + " >> text=Send");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
    await page.evaluate(() =>
      window.__FAKE__.notify("turn/event", {
        turnId: "turn-1",
        threadId: "T3",
        event: {
          kind: "approvalRequested",
          itemId: "x",
          toolUseId: "tu_1",
          agentId: "agent:root:T3",
          name: "fs_write",
          input: { path: "/vault/a.md" },
        },
      }),
    );
  };

  test("with the one-chat flag off the chat panel starts, resumes and switches threads", async () => {
    const { page, errors } = await openPage(setup("false"));
    await page.waitForSelector(chat + " >> text=Start a conversation.");
    check((await page.$(".vq-chat [aria-label='Start fresh']")) === null, "no Start fresh in per-thread mode");
    check((await page.$(".vq-chat .stream-chat, #stream-entry-1")) === null, "no stream conversation");
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector(thread("Groceries"));

    // Resume a thread, switch to another, and come back without reading it again.
    for (const [title, reply] of [
      ["Plans", "Ship on Friday."],
      ["Groceries", "Two litres."],
      ["Plans", "Ship on Friday."],
    ]) {
      await page.click(thread(title));
      await page.waitForSelector(`${chat} >> text=${reply}`);
      await page.waitForSelector(`[data-sidebar=vault] .vq-project__link.is-selected >> text=${title}`);
    }
    check(
      JSON.stringify(await sent(page, "thread/resume")) === '[{"threadId":"T1"},{"threadId":"T2"}]',
      "each thread resumed once: " + JSON.stringify(await sent(page, "thread/resume")),
    );
    check(
      JSON.stringify(await sent(page, "thread/messages")) === '[{"thread_id":"T1"},{"thread_id":"T2"}]',
      "each thread's messages read once",
    );
    await shot(page, "per-thread-resumed");

    // A new thread: empty until the first send starts it on the core.
    await page.click("[data-sidebar=vault] [title='New thread']");
    await page.waitForSelector(chat + " >> text=Start a conversation.");
    check((await page.$(`${chat} >> text=Ship on Friday.`)) === null, "the old thread's messages are gone");
    await page.fill(chat + " .composer__input", "Plan the trip");
    await page.click(chat + " >> text=Send");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
    check(JSON.stringify(await sent(page, "thread/start")) === "[{}]", "one thread started");
    check(
      JSON.stringify(await sent(page, "turn/send")) === '[{"threadId":"T3","text":"Plan the trip"}]',
      "the turn goes to the new thread",
    );
    // The new thread joins the list and is the one marked as shown.
    await page.waitForSelector(`[data-sidebar=vault] .vq-project__link.is-selected >> text=Fresh`);
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("in per-thread mode a quote and a page's prompt go to the thread the chat shows", async () => {
    const { page, errors } = await openPage(
      setup(
        "false",
        "true",
        `localStorage.setItem("tavolen.vq.spaceTabs.v1", JSON.stringify({ work: { editors: ["${TASK}"], trackers: [], active: "editor:${TASK}" } }));
        window.__FAKE__.set("ui_context/set", null);
        window.__FAKE__.set("thread/append_notice", null);`,
      ),
    );
    await page.waitForSelector(chat + " >> text=Start a conversation.");
    await page.click(".vq-home__space[data-slug=work]");
    // A thread of its own: the first send starts it.
    await page.fill(chat + " .composer__input", "Plan the trip");
    await page.click(chat + " >> text=Send");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));

    // A selection quoted from a document lands in that thread's composer,
    // after what was typed there.
    await page.fill(chat + " .composer__input", "About this:");
    await page.click(`.vq-space-card [data-path="${NOTES}"]`);
    const line = ".vq-surface:not([hidden]) .vq-editor-page .vq-block[data-type=paragraph]";
    await page.waitForSelector(line + " >> text=First line.");
    await page.click(line, { clickCount: 3 });
    await page.click(".vq-surface:not([hidden]) .vq-quote-in-chat");
    await page.waitForFunction(
      (field) => document.querySelector(field).value === "About this:\n\n> First line.\n\n",
      chat + " .composer__input",
    );
    check((await page.$(".vq-chat .stream-chat, #stream-entry-1")) === null, "no stream conversation");

    // A task page's prompt is posted in the same thread, under the page's
    // breadcrumb.
    await page.click(`.vq-tab[data-key='editor:${TASK}']`);
    await page.click(".vq-task-surface >> text=Write with Tavolen");
    const prompt = "What goals should I add to this task? I'll update only its goal list.";
    await page.waitForSelector(chat + ` [aria-label="Tavolen is viewing Work, Launch, Fix door"]`);
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "thread/append_notice"));
    check(
      JSON.stringify(await sent(page, "thread/append_notice")) === JSON.stringify([{ threadId: "T3", text: prompt }]),
      "the prompt is the notice of the thread shown: " + JSON.stringify(await sent(page, "thread/append_notice")),
    );
    check(JSON.stringify(await sent(page, "thread/start")) === "[{}]", "no second thread started");
    check(
      (await page.textContent(chat + " .chat__item:has(.vq-page-context)")).includes(prompt),
      "the breadcrumb stands above the prompt",
    );
    await shot(page, "per-thread-handoff");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("in per-thread mode an approval card stays until turn/approve succeeds", async () => {
    const { page, errors } = await openPage(setup("false"));
    await page.waitForSelector(chat + " >> text=Start a conversation.");
    await page.evaluate(() => window.__FAKE__.fail("turn/approve", "rpc error -32602: no pending approval"));
    await sendForApproval(page);
    const card = chat + " .approval-card";
    await page.click(card + " >> text=Approve");
    // The turn still waits at its gate: the card stays, with the error, and
    // can be answered again.
    await page.waitForSelector(card + " .approval-card__error >> text=rpc error -32602: no pending approval");
    await page.waitForSelector(card + " button:has-text('Approve'):enabled");
    await page.evaluate(() => window.__FAKE__.set("turn/approve", { delivered: true }));
    await page.click(card + " >> text=Approve");
    await page.waitForSelector(card, { state: "detached" });
    check(
      JSON.stringify(await sent(page, "turn/approve")) ===
        JSON.stringify(Array(2).fill({ toolUseId: "tu_1", approve: true, agentId: "agent:root:T3" })),
      "answered twice: " + JSON.stringify(await sent(page, "turn/approve")),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // Unplaced widgets keep clear of the room over the composer, where the
  // stream's approval cards appear. A short thread's card must appear there
  // too, not at the top of the panel under the widgets.
  test("in per-thread mode unplaced widgets leave a short thread's approval card free", async () => {
    const widget = (id, kind, props) => ({ id, kind, props });
    const widgets = [
      widget("today", "calendar_tile", { start: "today" }),
      widget("open", "counter", { label: "Open tasks", value: 3, trend: "up" }),
      widget("share", "pie", { slices: [1, 2, 3], title: "Share" }),
      widget("ticks", "clock", { format: "time" }),
      widget("bar", "progress", { label: "Done", value: 2, max: 5 }),
    ];
    const { page, errors } = await openPage(setup("false", "false", layoutSetup(widgets)));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.waitForSelector('.vq-frame[data-widget-id="bar"]');
    await sendForApproval(page);
    await page.waitForSelector(chat + " .approval-card >> text=Approve");
    const covered = await page.$$eval(chat + " .approval-card button", (buttons) =>
      buttons
        .map((b) => {
          const r = b.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return b.contains(top)
            ? null
            : b.textContent + " under " + (top?.closest(".vq-frame")?.dataset.widgetId ?? top?.className);
        })
        .filter((c) => c !== null),
    );
    check(covered.length === 0, "the card's buttons are covered: " + covered.join("; "));
    await shot(page, "per-thread-card-widgets");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("in per-thread mode a roster row opens its agent's thread", async () => {
    const { page, errors } = await openPage(
      setup(
        "false",
        "false",
        `window.__FAKE__.set("agent/list", { agents: [
          { agentId: "agent:helper-1", parent: "agent:root:T1", visibility: "visible", status: "running", label: "Scout", threadId: "T2", createdAt: 1, ownedResourceCount: 0 },
        ], total: 1 });`,
      ),
    );
    await page.click(".vq-home__space[data-slug=work]");
    await page.click(thread("Plans"));
    await page.waitForSelector(`${chat} >> text=Ship on Friday.`);
    await page.click(chat + " .thread-agents >> text=1 agent running in this thread");
    await page.click(".vq-dialog .agent-row >> text=Scout");
    await page.waitForSelector(`${chat} >> text=Two litres.`);
    check((await page.$(`${chat} >> text=Ship on Friday.`)) === null, "the first thread's messages are gone");
    check(
      JSON.stringify(await sent(page, "thread/resume")) === '[{"threadId":"T1"},{"threadId":"T2"}]',
      "the agent's thread resumed: " + JSON.stringify(await sent(page, "thread/resume")),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("in per-thread mode a thread switch clears the composer and shows the thread's end", async () => {
    // Threads long enough to scroll, each read back only once resumed.
    const { page, errors } = await openPage(
      setup(
        "false",
        "false",
        `window.__FAKE__.set("thread/messages", (p) => ({
          messages: Array.from({ length: 40 }, (_, i) => ({
            role: i % 2 ? "assistant" : "user",
            text: p.thread_id + " message " + i + "\\n\\n" + "Some words to fill the line. ".repeat(6),
          })),
        }));`,
      ),
    );
    const scroll = chat + " .vq-thread-chat__scroll";
    const atEnd = () =>
      page.waitForFunction((selector) => {
        const el = document.querySelector(selector);
        return el.scrollHeight > el.clientHeight + 200 && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
      }, scroll);
    await page.click(".vq-home__space[data-slug=work]");
    // Plans and Groceries are read on their first showing; Plans is shown
    // again from memory.
    for (const [title, id] of [
      ["Plans", "T1"],
      ["Groceries", "T2"],
      ["Plans", "T1"],
    ]) {
      await page.click(thread(title));
      await page.waitForSelector(`${chat} >> text=${id} message 39`);
      await atEnd();
      check((await page.inputValue(chat + " .composer__input")) === "", "the composer is empty in " + title);
      // The reader looks back and starts a message before switching.
      await page.$eval(scroll, (el) => el.scrollTo(0, 0));
      await page.waitForFunction((selector) => document.querySelector(selector).scrollTop === 0, scroll);
      await page.fill(chat + " .composer__input", "Half a thought");
    }
    check(
      JSON.stringify(await sent(page, "thread/resume")) === '[{"threadId":"T1"},{"threadId":"T2"}]',
      "each thread resumed once",
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // "New chat" (the palette's "Start fresh") from each view that is not the
  // workspace: the workspace shows, with the chat starting afresh.
  for (const [name, enter, ready] of [
    ["Home", null, ".vq-home__greeting"],
    ["Review", ".vq-home__card >> text=To review", ".vq-review"],
  ])
    test(`in one-chat mode a new chat from ${name} shows the workspace and starts fresh`, async () => {
      const { page, errors } = await openPage(setup("true", "true"));
      await page.waitForSelector(".vq-chat [aria-label='Start fresh']");
      if (enter) await page.click(enter);
      await page.waitForSelector(ready);
      await page.click(".vq-launcher");
      const search = "input[aria-label='Command palette search']";
      await page.fill(search, "Start fresh");
      await page.waitForSelector(".vq-palette__item.is-selected >> text=Start fresh");
      await page.press(search, "Enter");
      await page.waitForSelector(".vq-worktabs");
      check((await page.$(ready)) === null, name + " is gone");
      await page.waitForSelector(".vq-chat >> text=Next message starts fresh — no carryover");
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("in one-chat mode the chat panel keeps the stream and the sidebar lists no threads", async () => {
    const { page, errors } = await openPage(setup("true"));
    await page.waitForSelector(".vq-chat [aria-label='Start fresh']");
    check((await page.$(chat)) === null, "no per-thread chat");
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector("[data-sidebar=vault]");
    check((await page.$("[data-sidebar=vault] [title='New thread']")) === null, "no threads section");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
