// Browser tests of the built page: Debian's Chromium driven by playwright-core,
// the shell replaced by a fake bridge that plays recorded core replies.
import { chromium } from "playwright-core";
import { createServer } from "node:http";
import { readFile, mkdir, readdir, writeFile } from "node:fs/promises";
import { gzipSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
// The build names its own output; `npm run build` writes dist/ here.
const dist = path.resolve(process.env.TAVOLEN_WEB_DIST ?? path.join(here, "..", "dist"));
const artefacts = path.resolve(process.env.TAVOLEN_WEB_ARTEFACTS ?? path.join(here, "..", "test-artefacts"));
const browserPath = process.env.TAVOLEN_CHROMIUM ?? "/usr/bin/chromium";
await mkdir(artefacts, { recursive: true });

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf" };
const server = createServer(async (req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const file = path.join(dist, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname));
  if (!file.startsWith(dist)) return res.writeHead(403).end();
  try {
    const body = await readFile(file);
    res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}/`;
const fakeBridge = await readFile(path.join(here, "fakeBridge.js"), "utf8");

const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
const browser = await chromium.launch({ executablePath: browserPath, args });

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

// A fresh page with the fake bridge; `setup` adjusts the recorded replies
// before the page boots. Console errors and page errors fail the test.
async function openPage(setup = "", { reducedMotion = "no-preference" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 832 }, reducedMotion });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript({ content: fakeBridge + "\n" + setup });
  await page.goto(origin);
  await page.waitForSelector(".tavolenx");
  return { page, context, errors };
}

const requests = (page) => page.evaluate(() => window.__FAKE__.requests());
const notify = (page, method, params) => page.evaluate(([m, p]) => window.__FAKE__.notify(m, p), [method, params]);
const turnEvent = (page, turnId, event, agentId) => notify(page, "turn/event", { turnId, threadId: "T1", agentId, event });
const shot = (page, name) => page.screenshot({ path: path.join(artefacts, name + ".png") });

async function send(page, text, turnId) {
  await page.evaluate((id) => window.__FAKE__.set("turn/send", { threadId: "T1", turnId: id, routing: { kind: "continue", evidence: [] } }), turnId);
  await page.fill(".composer__input", text);
  await page.click("text=Send");
  await page.waitForFunction((id) => window.__FAKE__.requests().some((r) => r.method === "turn/send"), turnId);
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("boot sends the start-up requests, signals app-painted and greets", async () => {
  const { page, errors } = await openPage();
  await page.waitForSelector("text=This is the start of your conversation with Tavolen.");
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === "fw.event.emit" && c.args.event === "app-painted"));
  const calls = await page.evaluate(() => window.__FAKE__.calls);
  check(calls[0].cmd === "app_initialize", "first call is app_initialize, got " + calls[0].cmd);
  const methods = calls.filter((c) => c.cmd === "client_send_request").map((c) => c.args.method);
  for (const m of ["config/get", "workspace/scopes", "identity/get", "spaces/list", "thread/list", "stream/entries", "agent/list", "approvals/list"])
    check(methods.includes(m), "boot requested " + m);
  const threadList = calls.find((c) => c.args.method === "thread/list");
  check(JSON.stringify(threadList.args.params) === '{"limit":40}', "thread/list asks for 40");
  check((await page.getAttribute("html", "data-theme")) === "sand", "default theme is sand");
  check((await page.title()) === "Tavolen", "title");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "boot");
});

test("a streamed answer is revealed in order, as Markdown", async () => {
  const { page, errors } = await openPage();
  await send(page, "Summarise the plan", "turn_1");
  await page.waitForSelector(".msg--user >> text=Summarise the plan");
  const deltas = ["Here is ", "the **plan**: ", "first we gather the notes, then we write the summary, ", "and finally we review it together."];
  // the first event arrives before the turn is watched: it is buffered and replayed
  for (const d of deltas) await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o1", delta: d });
  const full = "Here is the plan: first we gather the notes, then we write the summary, and finally we review it together.";
  const seen = [];
  for (let i = 0; i < 1500; i++) {
    const text = await page.evaluate(() => document.querySelector(".msg--assistant .md")?.textContent.trim() ?? "");
    if (!seen.length || seen[seen.length - 1] !== text) seen.push(text);
    if (text === full) break;
    await page.waitForTimeout(10);
  }
  check(seen[seen.length - 1] === full, "whole answer shown, got " + JSON.stringify(seen[seen.length - 1]));
  check(seen.length > 2, "answer revealed progressively (" + seen.length + " states)");
  // the reveal runs over the Markdown source, so a half-revealed "**" may show as it is
  for (const s of seen) check(full.startsWith(s.replace(/\*/g, "")), "every revealed state is a prefix: " + JSON.stringify(s));
  await turnEvent(page, "turn_1", { kind: "completed", usage: { inputTokens: 1, outputTokens: 1, cacheCreationInputTokens: 0, cacheReadInputTokens: 0 } });
  await page.waitForSelector(".msg--assistant:not(.msg--pending) strong >> text=plan");
  check((await page.$$(".fade-char")).length === 0, "no fading characters once settled");
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "streamed-answer");
});

async function approvalSetup(page, toolUseId) {
  await turnEvent(page, "turn_1", { kind: "approvalRequested", itemId: "x" + toolUseId, toolUseId, agentId: "agent:root:T1", name: "fs_write", input: { path: "/vault/notes/a.md", content: "hi" } });
  await page.waitForSelector(".approval-card >> text=Tavolen wants to write a file");
}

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
  check(JSON.stringify(approvals) === JSON.stringify([{ toolUseId: "tu_1", approve: true, agentId: "agent:root:T1" }, { toolUseId: "tu_2", approve: false, agentId: "agent:root:T1" }]), "turn/approve params: " + JSON.stringify(approvals));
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
  check(JSON.stringify(sent) === JSON.stringify([{ text: "Brand new topic", fresh: true }]), "fresh send: " + JSON.stringify(sent));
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
    "<img src=x onerror=\"window.__pwned=1\"> <script>window.__pwned=2</script>",
    "[click](javascript:window.__pwned=3) ",
    "[site](https://example.com) ",
    "[thread](tavolen-thread:T7) ",
    "<a href=\"javascript:window.__pwned=4\">raw</a> <svg onload=\"window.__pwned=5\"></svg>",
    "$$x^2$$",
  ];
  for (const d of evil) await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o", delta: d });
  await turnEvent(page, "turn_1", { kind: "completed", usage: {} });
  await page.waitForSelector(".msg--assistant:not(.msg--pending) a >> text=thread");
  await page.waitForTimeout(100);
  check((await page.evaluate(() => window.__pwned)) === undefined, "no script ran from model text");
  const hrefs = await page.$$eval(".msg--assistant a", (as) => as.map((a) => a.getAttribute("href")));
  check(JSON.stringify(hrefs) === JSON.stringify(["", "https://example.com", "tavolen-thread:T7"]), "link targets: " + JSON.stringify(hrefs));
  check((await page.$$(".msg--assistant img, .msg--assistant script, .msg--assistant [onerror]")).length === 0, "no raw HTML elements");
  await page.waitForSelector(".msg--assistant .katex");
  check((await page.$$(".msg--assistant .katex-display")).length === 1, "math typeset once loaded");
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

for (const [stored, theme, bg] of [["sand", "sand", "rgb(233, 226, 212)"], ["dark", "night", "rgb(33, 29, 23)"], ["graphite", "graphite", "rgb(233, 234, 236)"]]) {
  test(`theme ${theme} renders without console errors`, async () => {
    const { page, errors } = await openPage(`window.__FAKE__.set("config/get", (p) => ({ key: p.key, value: p.key === "theme" ? ${JSON.stringify(stored)} : "true" }));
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
  await turnEvent(page, "turn_1", { kind: "outputTextDelta", itemId: "o", delta: "All of this text arrives in one piece." });
  const text = await page.evaluate(() => document.querySelector(".msg--assistant .md")?.textContent.trim());
  check(text === "All of this text arrives in one piece.", "whole text at once: " + text);
});

const figures = {};
test("benchmark: first render of a conversation with 1,000 earlier messages", async () => {
  const setup = `
    window.__scriptStart = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name.endsWith(".js") && !window.__scriptStart) window.__scriptStart = e.responseEnd;
    }).observe({ type: "resource", buffered: true });
    const entries = [];
    for (let i = 1; i <= 1000; i++) entries.push({ seq: i, ts: Date.now() - (1000 - i) * 60000, kind: i % 2 ? "user_turn" : "assistant_turn", threadId: "T", turnIndex: i, content: i % 2 ? "Question number " + i : "An answer with **bold** text, a [link](https://example.com) and a list:\\n\\n- one\\n- two\\n\\nEnd of answer " + i + "." });
    window.__FAKE__.history(entries);
    new MutationObserver((_, obs) => {
      if (!window.__shellAt && document.querySelector(".tavolenx")) window.__shellAt = performance.now();
      if (document.getElementById("stream-entry-1000")) { window.__firstRender = performance.now(); obs.disconnect(); }
    }).observe(document, { childList: true, subtree: true });`;
  const { page, errors } = await openPage(setup);
  await page.waitForFunction(() => window.__firstRender !== undefined, null, { timeout: 30000 });
  const ms = await page.evaluate(() => window.__firstRender);
  figures.scriptStartToRenderMs = Math.round(ms - (await page.evaluate(() => window.__scriptStart)));
  figures.domContentLoadedMs = Math.round(await page.evaluate(() => performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd));
  check((await page.$$("[id^=stream-entry-]")).length === 50, "the newest page of 50 entries rendered");
  check(await page.isVisible("text=Scroll up for earlier"), "older history is offered");
  figures.firstRenderMs = Math.round(ms);
  check(errors.length === 0, "console errors: " + errors.join("; "));
  await shot(page, "thousand-messages");
});

test("benchmark: bundle size (gzip)", async () => {
  // What the page loads at start: index.html and what it names. Math
  // typesetting (KaTeX and its fonts) is fetched on first use.
  const html = await readFile(path.join(dist, "index.html"), "utf8");
  const files = [...html.matchAll(/(?:src|href)="\.\/assets\/([^"]+)"/g)].map((m) => m[1]);
  check(files.length >= 2, "index.html names its script and style sheet");
  let raw = 0;
  let gz = 0;
  for (const f of [...files, "../index.html"]) {
    const body = await readFile(path.join(dist, "assets", f));
    raw += body.length;
    gz += gzipSync(body, { level: 9 }).length;
  }
  figures.bundleBytes = raw;
  figures.bundleGzipBytes = gz;
  check(gz > 0, "bundle measured");
});

let passed = 0;
let failed = 0;
for (const t of tests) {
  try {
    await t.fn();
    passed++;
    console.log("ok   " + t.name);
  } catch (e) {
    failed++;
    console.log("FAIL " + t.name + "\n     " + (e instanceof Failure ? e.message : e.stack));
  }
}
await browser.close();
server.close();
if (figures.firstRenderMs !== undefined)
  console.log(`first render with 1,000 earlier messages: ${figures.firstRenderMs} ms after page load start, ${figures.scriptStartToRenderMs} ms after the script arrived (document ready at ${figures.domContentLoadedMs} ms)`);
if (figures.bundleGzipBytes !== undefined)
  console.log(`bundle: ${(figures.bundleBytes / 1024).toFixed(1)} KiB, gzip ${(figures.bundleGzipBytes / 1024).toFixed(1)} KiB (page, its script and style sheet; math typesetting loads on demand)`);
await writeFile(path.join(artefacts, "figures.json"), JSON.stringify(figures, null, 2));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
