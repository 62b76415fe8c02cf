// Browser tests of the built page: Debian's Chromium driven by playwright-core,
// the shell replaced by a fake bridge that plays recorded core replies.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { earlierMessages, startHarness } from "./harness.mjs";
import { taskCardTests } from "./taskCards.mjs";
import { registerWidgetTests } from "./widgetTests.mjs";
import { registerSettingsFlows } from "./settingsFlows.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { runSelected } from "./selection.mjs";

enterLoopbackNamespace();
import { registerPlacesTests } from "./places.mjs";
import { registerPlacesControlTests } from "./placesControls.mjs";
import { registerThreadModeTests } from "./threadMode.mjs";
import { registerWorkAreaTests } from "./workarea.mjs";
import { registerTrackerTests } from "./tracker.mjs";
import { registerOnboardingTests } from "./onboarding.mjs";
import { registerReviewTests } from "./review.mjs";
import { registerMenuTooltipTests } from "./menuTooltips.mjs";
import { registerEditorInAppTests } from "./editorInApp.mjs";
import { registerReviewConversationTests } from "./reviewConversations.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
await mkdir(artefacts, { recursive: true });
const harness = await startHarness();

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

// Console errors and page errors fail the test that opened the page.
// Each test's pages are closed after it (see closeOpenedPages below).
const { openPage } = harness;

const requests = (page) => page.evaluate(() => window.__FAKE__.requests());
const notify = (page, method, params) => page.evaluate(([m, p]) => window.__FAKE__.notify(m, p), [method, params]);
const turnEvent = (page, turnId, event, agentId) =>
  notify(page, "turn/event", { turnId, threadId: "T1", agentId, event });
const shot = (page, name) => page.screenshot({ path: path.join(artefacts, name + ".png") });

async function send(page, text, turnId) {
  await page.evaluate(
    (id) =>
      window.__FAKE__.set("turn/send", { threadId: "T1", turnId: id, routing: { kind: "continue", evidence: [] } }),
    turnId,
  );
  await page.fill(".composer__input", text);
  await page.click("text=Send");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("boot sends the start-up requests, signals app-painted and greets", async () => {
  const { page, errors } = await openPage();
  await page.waitForSelector("text=This is the start of your conversation with Tavolen.");
  await page.waitForFunction(() =>
    window.__FAKE__.calls.some((c) => c.cmd === "fw.event.emit" && c.args.event === "app-painted"),
  );
  const calls = await page.evaluate(() => window.__FAKE__.calls);
  check(calls[0].cmd === "app_initialize", "first call is app_initialize, got " + calls[0].cmd);
  const methods = calls.filter((c) => c.cmd === "client_send_request").map((c) => c.args.method);
  for (const m of [
    "config/get",
    "workspace/scopes",
    "identity/get",
    "spaces/list",
    "thread/list",
    "stream/entries",
    "agent/list",
    "approvals/list",
  ])
    check(methods.includes(m), "boot requested " + m);
  const threadList = calls.find((c) => c.args.method === "thread/list");
  check(JSON.stringify(threadList.args.params) === '{"limit":40}', "thread/list asks for 40");
  check((await page.getAttribute("html", "data-theme")) === "sand", "default theme is sand");
  check((await page.title()) === "Tavolen", "title");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "boot");
});

// Also below a long history, whose rows must neither catch the reply's text
// nor get in the way of its reveal.
for (const [where, setup, artefact] of [
  ["", "", "streamed-answer"],
  [" below 1,000 earlier messages", earlierMessages(1000), "streamed-answer-long"],
])
  test("a streamed answer is revealed in order, as Markdown" + where, async () => {
    const { page, errors } = await openPage(setup);
    await send(page, "Summarise the plan", "turn_1");
    await page.waitForSelector(".msg--user >> text=Summarise the plan");
    const deltas = [
      "Here is ",
      "the **plan**: ",
      "first we gather the notes, then we write the summary, ",
      "and finally we review it together.",
    ];
    const full =
      "Here is the plan: first we gather the notes, then we write the summary, and finally we review it together.";
    // Every state the answer shows on its way, recorded in the page as it
    // changes, until it shows whole. The recorder is in place before the
    // first delta: a loaded machine may reveal much of the answer before a
    // later one would see it.
    await page.evaluate(() => {
      const states = (window.__REVEALED__ = []);
      const record = () => {
        const text = document.querySelector(".chat__item .msg--assistant .md")?.textContent.trim() ?? "";
        if (states.at(-1) !== text) states.push(text);
      };
      record();
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // the first event arrives before the turn is watched: it is buffered and replayed
    for (const d of deltas) await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o1", delta: d });
    await page.waitForFunction((whole) => window.__REVEALED__.at(-1) === whole, full);
    const seen = await page.evaluate(() => window.__REVEALED__.filter((s) => s !== ""));
    check(seen[seen.length - 1] === full, "whole answer shown, got " + JSON.stringify(seen[seen.length - 1]));
    check(seen.length > 2, "answer revealed progressively (" + seen.length + " states)");
    // the reveal runs over the Markdown source, so a half-revealed "**" may show as it is
    for (const s of seen)
      check(full.startsWith(s.replace(/\*/g, "")), "every revealed state is a prefix: " + JSON.stringify(s));
    await turnEvent(page, "turn_1", {
      kind: "completed",
      usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 },
    });
    await page.waitForSelector(".chat__item .msg--assistant:not(.msg--pending) strong >> text=plan");
    check((await page.$$(".fade-char")).length === 0, "no fading characters once settled");
    check(errors.length === 0, "console errors: " + errors.join("; "));
    if (setup)
      check(
        (await page.$$("[id^=stream-entry-]")).length === 50 &&
          (await page.$("#stream-entry-1000 .md strong")) !== null,
        "the history stays as it was",
      );
    await shot(page, artefact);
  });

// The finished parts of a long answer are contained, each taking over the
// margins that collapsed through its edges: every block must stand where it
// stands with no part contained, whatever block ends a part or starts the next.
test("a long streamed answer's finished parts keep its blocks where they were", async () => {
  const { page, errors } = await openPage("", { reducedMotion: "reduce" });
  await send(page, "Write it all out", "turn_1");
  const blocks = [
    (n) => `## Heading ${n}\n\nA paragraph with **bold** text.\n\n`,
    (n) => `Paragraph ${n} ends this block.\n\n`,
    (n) => `- item ${n}\n- another\n\n`,
    (n) => `1. loose ${n}\n\n2. list\n\n`,
    (n) => `> quoted ${n}\n> more\n\n`,
    (n) => "```\ncode " + n + "\n\nmore code\n```\n\n",
    (n) => `### Small heading ${n}\n\n---\n\n`,
    (n) => `| a | b |\n|---|---|\n| ${n} | 2 |\n\n`,
  ];
  let answer = "";
  // Parts of 16 KB or more end on each kind of block in turn.
  for (let n = 0; answer.length < 200 * 1024; n++) answer += blocks[Math.floor(n / 7) % blocks.length](n);
  for (let at = 0; at < answer.length; at += 8 * 1024)
    await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o1", delta: answer.slice(at, at + 8 * 1024) });
  await page.waitForFunction(
    (length) => (document.querySelector(".chat__item .msg--assistant .md")?.textContent.length ?? 0) >= length,
    answer.length / 2,
  );
  // The finished parts are kept as the answer grows past them.
  await page.waitForFunction(
    (count) => document.querySelectorAll(".chat__item .msg--assistant .md .md-part[data-kept]").length >= count,
    5,
  );
  const placed = await page.evaluate(() => {
    const md = document.querySelector(".chat__item .msg--assistant .md");
    const kept = [...md.querySelectorAll(".md-part[data-kept]")];
    const tops = () => {
      const base = md.getBoundingClientRect().top;
      return [...md.querySelectorAll(".md-piece > *")].map((e) => Math.round(e.getBoundingClientRect().top - base));
    };
    // Contained as kept, but drawn whether on screen or not.
    for (const part of kept) part.style.contentVisibility = "visible";
    for (const part of kept) part.style.contain = "layout paint style";
    const contained = tops();
    for (const part of kept) {
      part.removeAttribute("data-kept");
      part.style.cssText = "";
    }
    for (const element of md.querySelectorAll(".md-piece *[style]"))
      for (const side of ["marginTop", "marginBottom"]) if (element.style[side] === "0px") element.style[side] = "";
    return { kept: kept.length, contained, plain: tops() };
  });
  check(placed.kept >= 5, "finished parts kept: " + placed.kept);
  const moved = placed.plain.findIndex((top, i) => top !== placed.contained[i]);
  check(
    moved < 0 && placed.plain.length === placed.contained.length,
    `block ${moved} stands at ${placed.contained[moved]} contained, at ${placed.plain[moved]} not`,
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

async function approvalSetup(page, toolUseId) {
  await turnEvent(page, "turn_1", {
    kind: "approvalRequested",
    itemId: "x" + toolUseId,
    toolUseId,
    agentId: "agent:root:T1",
    name: "fs_write",
    input: { path: "/vault/notes/a.md", content: "hi" },
  });
  await page.waitForSelector(".approval-card >> text=Tavolen wants to write a file");
}

for (const [name, input] of [
  ["a path with no break in it", { path: "/vault/" + "LongFolderName/".repeat(30) + "a.md", content: "hi" }],
  ["a long line of words", { path: "/vault/a.md", content: "word ".repeat(200) }],
  [
    "nested members",
    { path: "/vault/a.md", options: { tags: ["x".repeat(300), "y"], depth: { more: "z".repeat(250) } } },
  ],
])
  test("approval card details wrap inside the card and keep their indentation: " + name, async () => {
    const { page, errors } = await openPage();
    await send(page, "Write a note", "turn_1");
    await turnEvent(page, "turn_1", {
      kind: "approvalRequested",
      itemId: "xtu_wrap",
      toolUseId: "tu_wrap",
      agentId: "agent:root:T1",
      name: "fs_write",
      input,
    });
    await page.click(".approval-card >> text=Show details");
    const shown = await page.$eval(".approval-card", (card) => {
      const pre = card.querySelector(".approval-card__details pre");
      const scrollers = [card, pre, ...[...document.querySelectorAll("*")].filter((e) => e.contains(card))];
      return {
        text: pre.textContent,
        overflowing: scrollers
          .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== "visible")
          .map((e) => e.className || e.tagName),
        preRight: pre.getBoundingClientRect().right,
        cardRight: card.getBoundingClientRect().right,
      };
    });
    check(shown.text === JSON.stringify(input, null, 2), "the details are the input with two-blank indentation");
    check(shown.overflowing.length === 0, "scrolls sideways: " + JSON.stringify(shown.overflowing));
    check(shown.preRight <= shown.cardRight, `the details end inside the card: ${shown.preRight} > ${shown.cardRight}`);
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "approval-details-" + name.split(" ").at(-1));
  });

test("approval cards are approved and declined through turn/approve", async () => {
  const { page, errors } = await openPage();
  await send(page, "Write a note", "turn_1");
  await page.evaluate(() => window.__FAKE__.set("turn/approve", null));
  await approvalSetup(page, "tu_1");
  await shot(page, "approval-card");
  await page.click(".approval-card >> text=Approve");
  await page.waitForSelector(".approval-card", { state: "detached" });
  await approvalSetup(page, "tu_2");
  await page.click(".approval-card >> text=Decline");
  await page.waitForSelector(".approval-card", { state: "detached" });
  const approvals = (await requests(page)).filter((r) => r.method === "turn/approve").map((r) => r.params);
  check(
    JSON.stringify(approvals) ===
      JSON.stringify([
        { toolUseId: "tu_1", approve: true, agentId: "agent:root:T1" },
        { toolUseId: "tu_2", approve: false, agentId: "agent:root:T1" },
      ]),
    "turn/approve params: " + JSON.stringify(approvals),
  );
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("the first turn's events that come before the answer to turn/send are kept", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => window.__FAKE__.hold("turn/send"));
  await page.fill(".composer__input", "Write a note");
  await page.click("text=Send");
  await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/send"));
  // The core asks before it answers: nothing has watched a turn yet.
  await turnEvent(page, "turn_1", { kind: "started" });
  await turnEvent(page, "turn_1", {
    kind: "approvalRequested",
    itemId: "xtu_0",
    toolUseId: "tu_0",
    agentId: "agent:root:T1",
    name: "fs_write",
    input: { path: "/vault/notes/a.md", content: "hi" },
  });
  await page.evaluate(() =>
    window.__FAKE__.release("turn/send", { threadId: "T1", turnId: "turn_1", routing: { kind: "new", evidence: [] } }),
  );
  await page.waitForSelector(".approval-card >> text=Tavolen wants to write a file");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("a failed approval keeps the card and shows the error", async () => {
  const { page, errors } = await openPage();
  await send(page, "Write a note", "turn_1");
  await page.evaluate(() => window.__FAKE__.fail("turn/approve", "rpc error -32602: no pending approval for tu_9"));
  await approvalSetup(page, "tu_9");
  await page.click(".approval-card >> text=Approve");
  await page.waitForSelector(".approval-card__error >> text=rpc error -32602: no pending approval for tu_9");
  check(await page.isEnabled(".approval-card >> text=Approve"), "buttons come back after the failure");
  await page.evaluate(() => window.__FAKE__.set("turn/approve", null));
  await page.click(".approval-card >> text=Approve");
  await page.waitForSelector(".approval-card", { state: "detached" });
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "approval-failed-then-approved");
});

// What the conversation shows, in order: each message's role and text, and
// whether it is in error.
const shownMessages = (page) =>
  page.$$eval(".stream .msg", (rows) =>
    rows.map((row) => {
      const role = ["user", "assistant", "system"].find((r) => row.classList.contains("msg--" + r)) ?? "other";
      const text = row.querySelector(".msg__body")?.textContent.trim() ?? "";
      return (row.classList.contains("msg--error") ? "error " : "") + role + ": " + text;
    }),
  );

test("a failed turn shows the user's message once and the error on its reply, twice in a row", async () => {
  const { page, errors } = await openPage();
  const noKey = "api error (status 401): no anthropic API key — add one in Settings → Account";
  // As the core reports a turn whose model request fails: the error, then the
  // user's message as a durable entry, then the end of the turn.
  const failedTurn = async (text, turnId, seq) => {
    await send(page, text, turnId);
    await page.waitForSelector(".msg--user >> text=" + text);
    await turnEvent(page, turnId, { kind: "started" });
    await turnEvent(page, turnId, { kind: "error", message: noKey });
    await notify(page, "stream/entry", {
      entry: { seq, ts: Date.now(), kind: "user_turn", threadId: "T1", turnIndex: seq - 1, content: text },
    });
    const usage = { inputTokens: 0, outputTokens: 0, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 };
    await turnEvent(page, turnId, { kind: "completed", usage });
    await frames(page, 3);
  };
  await failedTurn("First question", "turn_1", 1);
  const afterFirst = await shownMessages(page);
  check(
    JSON.stringify(afterFirst) === JSON.stringify(["user: First question", "error assistant: " + noKey]),
    "the message once, its reply in error: " + JSON.stringify(afterFirst),
  );
  await shot(page, "failed-turn");
  await failedTurn("Second question", "turn_2", 2);
  const afterSecond = await shownMessages(page);
  for (const text of ["First question", "Second question"])
    check(
      afterSecond.filter((m) => m === "user: " + text).length === 1,
      text + " is shown once: " + JSON.stringify(afterSecond),
    );
  const second = afterSecond.indexOf("user: Second question");
  check(
    afterSecond[second + 1]?.startsWith("error assistant: ") && afterSecond[second + 1].includes(noKey),
    "the second reply, right below its message, shows the error: " + JSON.stringify(afterSecond),
  );
  const sent = (await requests(page)).filter((r) => r.method === "turn/send").map((r) => r.params.text);
  check(JSON.stringify(sent) === JSON.stringify(["First question", "Second question"]), "each message sent once");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "failed-turns");
});

test("a fresh start hides the history, arms the next message and can be lifted", async () => {
  const entries = [
    { seq: 1, ts: Date.now() - 60000, kind: "user_turn", threadId: "T0", turnIndex: 0, content: "Old question" },
    { seq: 2, ts: Date.now() - 50000, kind: "assistant_turn", threadId: "T0", turnIndex: 1, content: "Old answer" },
  ];
  const { page, errors } = await openPage(`window.__FAKE__.history(${JSON.stringify(entries)});`);
  await page.waitForSelector("#stream-entry-2 >> text=Old answer");
  await page.click("button[aria-label='Start fresh']");
  await page.waitForSelector("text=Show earlier conversation");
  await page.waitForSelector("text=Next message starts fresh — no carryover");
  check((await page.$("#stream-entry-1")) === null, "old entries hidden under the floor");
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tavolen.freshStart")));
  check(stored.floorSeq === 2 && stored.armed === true, "fresh state stored: " + JSON.stringify(stored));
  await shot(page, "fresh-start");
  await send(page, "Brand new topic", "turn_2");
  const sent = (await requests(page)).filter((r) => r.method === "turn/send").map((r) => r.params);
  check(
    JSON.stringify(sent) === JSON.stringify([{ text: "Brand new topic", fresh: true }]),
    "fresh send: " + JSON.stringify(sent),
  );
  await page.waitForSelector("text=Next message starts fresh — no carryover", { state: "detached" });
  await page.click("text=Show earlier conversation");
  await page.waitForSelector("#stream-entry-1 >> text=Old question");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("model Markdown cannot run script, and links open only through the interface", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => {
    window.__FAKE__.set("thread/resume", null);
    window.__FAKE__.set("thread/messages", { messages: [{ role: "user", text: "earlier" }] });
  });
  await send(page, "Show me", "turn_1");
  const evil = [
    '<img src=x onerror="window.__pwned=1"> <script>window.__pwned=2</script>',
    "[click](javascript:window.__pwned=3) ",
    "[site](https://example.com) ",
    "[thread](tavolen-thread:T7) ",
    '<a href="javascript:window.__pwned=4">raw</a> <svg onload="window.__pwned=5"></svg>',
    "$$x^2$$",
  ];
  for (const d of evil) await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o", delta: d });
  await turnEvent(page, "turn_1", { kind: "completed", usage: {} });
  await page.waitForSelector(".msg--assistant:not(.msg--pending) a >> text=thread");
  // An image that fails to load fires its error event as a task of its own:
  // once a broken image of our own has fired, one in the answer would have.
  await page.evaluate(
    () =>
      new Promise((fired) => {
        const probe = new Image();
        probe.onerror = fired;
        probe.src = "data:image/png;base64,AAAA";
      }),
  );
  check((await page.evaluate(() => window.__pwned)) === undefined, "no script ran from model text");
  const hrefs = await page.$$eval(".msg--assistant a", (as) => as.map((a) => a.getAttribute("href")));
  check(
    JSON.stringify(hrefs) === JSON.stringify(["", "https://example.com", "tavolen-thread:T7"]),
    "link targets: " + JSON.stringify(hrefs),
  );
  check(
    (await page.$$(".msg--assistant img, .msg--assistant script, .msg--assistant [onerror]")).length === 0,
    "no raw HTML elements",
  );
  await page.waitForSelector(".msg--assistant .katex");
  check((await page.$$(".msg--assistant .katex-display")).length === 1, "math typeset once loaded");
  check(
    (await page.$$(".msg--assistant .md [style]")).length === 0,
    "the sanitiser's settings hold: no inline styles survive",
  );
  const before = page.url();
  await page.click(".msg--assistant a >> text=site");
  await page.click(".msg--assistant a >> text=click");
  check(page.url() === before, "the webview did not navigate");
  await page.click(".msg--assistant a >> text=thread");
  await page.waitForSelector("[role=dialog] >> text=earlier");
  const resumed = (await requests(page)).filter((r) => r.method === "thread/resume").map((r) => r.params);
  check(JSON.stringify(resumed) === JSON.stringify([{ threadId: "T7" }]), "thread link opened T7");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "sanitised-markdown");
});

for (const [stored, theme, bg] of [
  ["sand", "sand", "rgb(233, 226, 212)"],
  ["dark", "night", "rgb(33, 29, 23)"],
  ["graphite", "graphite", "rgb(233, 234, 236)"],
]) {
  test(`theme ${theme} renders without console errors`, async () => {
    const { page, errors } =
      await openPage(`window.__FAKE__.set("config/get", (p) => ({ key: p.key, value: p.key === "theme" ? ${JSON.stringify(stored)} : "true" }));
      window.__FAKE__.set("stream/entries", { entries: [{ seq: 1, ts: Date.now(), kind: "user_turn", threadId: "T", turnIndex: 0, content: "Hello" }, { seq: 2, ts: Date.now(), kind: "assistant_turn", threadId: "T", turnIndex: 1, content: "Hi **there** — how can I help?" }], nextBeforeSeq: null });`);
    await page.waitForFunction((t) => document.documentElement.getAttribute("data-theme") === t, theme);
    await page.waitForSelector("#stream-entry-2");
    const colour = await page.evaluate(() => getComputedStyle(document.querySelector(".tavolenx")).backgroundColor);
    check(colour === bg, `${theme} background ${colour}`);
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "theme-" + theme);
  });
}

test("under reduced motion a pending reply shows all received text at once", async () => {
  const { page } = await openPage("", { reducedMotion: "reduce" });
  await send(page, "Quick", "turn_1");
  await turnEvent(page, "turn_1", {
    kind: "outputTextDelta",
    itemId: "o",
    delta: "All of this text arrives in one piece.",
  });
  const text = await page.evaluate(() => document.querySelector(".msg--assistant .md")?.textContent.trim());
  check(text === "All of this text arrives in one piece.", "whole text at once: " + text);
});

test("a conversation with 1,000 earlier messages opens on its newest page", async () => {
  const { page, errors } = await openPage(earlierMessages(1000));
  await page.waitForFunction(() => window.__firstRender !== undefined, null, { timeout: 30000 });
  check((await page.$$("[id^=stream-entry-]")).length === 50, "the newest page of 50 entries rendered");
  check(
    (await page.$("#stream-entry-951")) !== null && (await page.$("#stream-entry-950")) === null,
    "entries 951 to 1000 shown",
  );
  check(await page.isVisible("text=Scroll up for earlier"), "older history is offered");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "thousand-messages");
});

// Where a history row sits, in pixels below the top edge of the scrolling list.
const rowOffset = (page, seq) =>
  page.evaluate((s) => {
    const list = document.querySelector(".stream .chat__messages");
    return document.getElementById("stream-entry-" + s).getBoundingClientRect().top - list.getBoundingClientRect().top;
  }, seq);
// Scrolls the list so that a row's top edge is `offset` pixels below the
// list's top edge, and says where it landed (before anything reacted to it).
const scrollRowTo = (page, seq, offset) =>
  page.evaluate(
    ([s, o]) => {
      const list = document.querySelector(".stream .chat__messages");
      const row = document.getElementById("stream-entry-" + s);
      list.scrollTop += row.getBoundingClientRect().top - list.getBoundingClientRect().top - o;
      return row.getBoundingClientRect().top - list.getBoundingClientRect().top;
    },
    [seq, offset],
  );
const frames = (page, n) =>
  page.evaluate(
    (count) =>
      new Promise((done) => {
        const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : done());
        next(count);
      }),
    n,
  );

test("older answers render their Markdown as they come near, and what is read stays in place", async () => {
  const { page, errors } = await openPage(earlierMessages(1000));
  await page.waitForSelector("#stream-entry-1000 .md strong");
  await frames(page, 5);
  check((await page.$("#stream-entry-952 .md")) === null, "an answer far above the view waits");
  check(
    (await page.textContent("#stream-entry-952 .msg__plain")).includes("An answer with **bold** text"),
    "a waiting answer shows its text as it stands",
  );
  const placed = await scrollRowTo(page, 962, 40);
  // The answers just above come near and render; the row being read does not move.
  await page.waitForSelector("#stream-entry-958 .md strong");
  await page.waitForSelector("#stream-entry-960 .md strong");
  await frames(page, 3);
  const now = await rowOffset(page, 962);
  check(Math.abs(now - placed) <= 1, `entry 962 stayed at ${placed} px, now at ${now} px`);
  check(
    (await page.getAttribute("#stream-entry-960 .md a", "href")) === "https://example.com",
    "a rendered answer keeps its safe link",
  );
  check((await page.$("#stream-entry-952 .md")) === null, "answers beyond the margin still wait");
  check(errors.length === 0, "console errors: " + errors.join("; "));
});

test("scrolling to the top loads the older page in place, and its answers render as they come near", async () => {
  const { page, errors } = await openPage(earlierMessages(1000));
  await page.waitForSelector("#stream-entry-1000 .md strong");
  await frames(page, 5);
  const placed = await scrollRowTo(page, 951, 60);
  await page.waitForSelector("#stream-entry-901");
  const older = (await requests(page)).filter((r) => r.method === "stream/entries").map((r) => r.params);
  check(
    JSON.stringify(older.at(-1)) === JSON.stringify({ beforeSeq: 951, limit: 50 }),
    "asked for the page before 951: " + JSON.stringify(older),
  );
  await page.waitForSelector("#stream-entry-950 .md strong");
  await frames(page, 3);
  const now = await rowOffset(page, 951);
  check(Math.abs(now - placed) <= 1, `entry 951 stayed at ${placed} px, now at ${now} px`);
  check((await page.$("#stream-entry-902 .md")) === null, "the top of the older page waits until it comes near");
  await scrollRowTo(page, 902, 0);
  await page.waitForSelector("#stream-entry-902 .md strong");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "older-page");
});

taskCardTests({ test, check, openPage, requests, turnEvent, send, notify, shot });
registerWidgetTests({ test, check, openPage, requests, notify, shot });
registerSettingsFlows({ test, openPage, check, requests, shot });
registerPlacesTests({ test, openPage, check, requests, notify, shot });
registerPlacesControlTests({ test, openPage, check, requests, shot });
registerThreadModeTests({ test, openPage, check, requests, shot });
registerWorkAreaTests({ test, openPage, check, requests, notify, send, shot });
registerTrackerTests({ test, openPage, check, requests, notify, shot });
registerOnboardingTests({ test, openPage, check, requests, shot });
registerReviewTests({ test, openPage, check, requests, shot });
registerMenuTooltipTests({ test, openPage, check });
registerEditorInAppTests({ test, openPage, check });
registerReviewConversationTests({ test, openPage, check, requests, notify, shot });

const { passed, failed } = await runSelected(tests, {
  describe: (e) => (e instanceof Failure ? e.message : e.stack),
  afterEach: async () => {
    await harness.closeOpenedPages();
  },
});
await harness.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
