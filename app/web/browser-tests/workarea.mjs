// Browser tests of the work area: tabs, split panes, drafts, terminals, the
// browser chips, the UI context, the prompt hand-off and the palette's
// commands, against the small vault of placesFake.js.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const WORK = "/vault/spaces/work";
const LIB = WORK + "/library";
const TASK = WORK + "/projects/launch/.tavolen/tasks/fix-door.md";

const vault = (extra = "") =>
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.space("garden", "Garden");
    v.add("${LIB}/notes.md");
    v.contents.set("${LIB}/notes.md", "# Notes\\n\\nFirst line.\\n");
    v.add("${LIB}/table.csv");
    v.contents.set("${LIB}/table.csv", "name,count\\napples,3\\n");
    v.add("${LIB}/third.md");
    v.project("work", "launch", "Launch");
    v.add("${TASK}");
    v.contents.set("${TASK}", "---\\ntype: project_task\\ntitle: Fix door\\nstatus: not_started\\n---\\n");
    v.add("/vault/spaces/garden/library/seeds.md");
  }
  ${extra}`;

export function registerWorkAreaTests({ test, openPage, check, requests, notify, send, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const cmds = async (page, cmd) =>
    (await page.evaluate(() => window.__FAKE__.calls)).filter((c) => c.cmd === cmd).map((c) => c.args);
  const row = (p) => `.vq-space-card [data-path="${p}"]`;
  const tab = (key) => `.vq-tab[data-key="${key}"]`;
  const tabKeys = (page, scope = "") => page.$$eval(scope + " .vq-tab", (els) => els.map((e) => e.dataset.key));

  async function openWorkspace(extra = "", options) {
    const opened = await openPage(vault(extra), options);
    const { page } = opened;
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector(row(LIB + "/notes.md"));
    return opened;
  }
  async function openFile(page, p) {
    await page.click(row(p));
    await page.waitForSelector(tab("editor:" + p));
  }

  for (const theme of ["sand", "night", "graphite"])
    test(`files open as tabs and split into panes, and tabs move between panes by dragging (${theme})`, async () => {
      const { page, errors } = await openWorkspace(
        `window.__FAKE__.set("config/get", (p) => ({ key: p.key, value: p.key === "theme" ? "${theme}" : "true" }));`,
      );
      await page.waitForSelector("text=Nothing open yet");
      await openFile(page, LIB + "/notes.md");
      await page.waitForSelector(".vq-surface:not([hidden]) .vq-editor-page >> text=First line.");
      const split = ".vq-worktabs__split";
      check(await page.isDisabled(split), "one tab cannot split");
      check((await page.getAttribute(split, "title")) === "Open another tab to split", "its title says why");
      await openFile(page, LIB + "/table.csv");
      await page.waitForSelector(".vq-surface:not([hidden]) .vq-table-preview >> text=apples");
      check((await page.getAttribute(split, "title")) === "Split editor", "two tabs can split");
      await page.click(split);
      await page.waitForSelector(".vq-split__pane[data-pane=pane-1] .vq-table-preview");
      await page.waitForSelector(".vq-split__pane[data-pane=pane-0] .vq-editor-page");
      check(
        JSON.stringify(await tabKeys(page, "[data-pane=pane-0]")) === JSON.stringify(["editor:" + LIB + "/notes.md"]) &&
          JSON.stringify(await tabKeys(page, "[data-pane=pane-1]")) ===
            JSON.stringify(["editor:" + LIB + "/table.csv"]),
        "the current tab went right",
      );
      await shot(page, "workarea-split-" + theme);
      // A third file lands in the last pane; dragged onto the left pane it is shown there.
      await openFile(page, LIB + "/third.md");
      check(
        (await tabKeys(page, "[data-pane=pane-1]")).includes("editor:" + LIB + "/third.md"),
        "new tab in the last pane",
      );
      await page.dragAndDrop(tab("editor:" + LIB + "/third.md"), ".vq-tabstrip[data-pane=pane-0]");
      await page.waitForFunction(
        (key) => [...document.querySelectorAll("[data-pane=pane-0] .vq-tab")].some((e) => e.dataset.key === key),
        "editor:" + LIB + "/third.md",
      );
      check(
        (await page.getAttribute(`[data-pane=pane-0] ${tab("editor:" + LIB + "/third.md")}`, "aria-selected")) ===
          "true",
        "the dragged tab is shown in its new pane",
      );
      // Closing the left pane hands its tabs to the right one and ends split mode.
      await page.click("[aria-label='Close split pane']");
      await page.waitForSelector(".vq-split__pane", { state: "detached" });
      check((await tabKeys(page)).length === 3, "all tabs back in one strip");
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("a draft: Escape discards it with its body; a named draft becomes the file with its body; a taken name keeps it", async () => {
    const { page, errors } = await openWorkspace();
    await page.click("text=Nothing open yet");
    await page.click(".vq-worktabs__empty >> text=New file");
    await page.waitForSelector(".vq-draft-tab:focus");
    await page.click(".vq-surface:not([hidden]) .vq-editor-page");
    await page.keyboard.type("Throwaway text");
    await page.focus(".vq-draft-tab");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".vq-draft-tab", { state: "detached" });
    check((await sent(page, "fs/create")).length === 0, "nothing was created");
    check((await page.textContent(".vq-worktabs")).includes("Nothing open yet"), "the area is empty again");

    await page.click(".vq-worktabs__new");
    await page.click(".vq-menu >> text=New file");
    await page.waitForSelector(".vq-draft-tab:focus");
    await page.fill(".vq-draft-tab", "notes");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".vq-draft-tab")?.title?.includes("already exists"));
    check(
      (await page.getAttribute(".vq-draft-tab", "title")) === '"notes.md" already exists in this folder.',
      "a taken name keeps the draft with its error",
    );
    await page.click(".vq-surface:not([hidden]) .vq-editor-page");
    await page.keyboard.type("Plan body");
    await page.fill(".vq-draft-tab", "plans/today");
    await page.keyboard.press("Enter");
    const file = LIB + "/plans⁄today.md";
    await page.waitForSelector(tab("editor:" + file));
    // The body is written after the file is created and its tab shown: wait for it.
    await page
      .waitForFunction((p) => window.__FAKE__.vault.contents.get(p)?.includes("Plan body"), file)
      .catch(() => {});
    const body = await page.evaluate((p) => window.__FAKE__.vault.contents.get(p), file);
    check(body?.includes("Plan body"), "the file holds the draft's body: " + body);
    check((await page.textContent(tab("editor:" + file))).includes("plans/today.md"), "its tab names it");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("browser chips: one per tab of the user's, and closing the last closes the browser", async () => {
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.set("cmd:browser_tabs", { tabs: [{ id: 7, url: "http://127.0.0.1/", title: "Docs" }, { id: 8, url: "x", title: "Helper", group: "agent:h1/g" }], active: 7 });
      window.__FAKE__.set("cmd:browser_close_tab", null);
      window.__FAKE__.set("cmd:browser_new_tab", null);
      window.__FAKE__.set("cmd:browser_activate_tab", null);`);
    await page.click(".vq-worktabs__empty >> text=Browser");
    await page.waitForSelector(tab("browser:7"));
    check(JSON.stringify(await tabKeys(page)) === '["browser:7"]', "the helper's tab is no chip");
    check((await page.textContent(tab("browser:7"))).includes("Docs"), "labelled by its title");
    check(JSON.stringify(await cmds(page, "browser_new_tab")) === "[{}]", "a new tab without an address");
    await page.click(tab("browser:7") + " .vq-tab__close");
    await page.waitForSelector("text=Nothing open yet");
    check(
      JSON.stringify(await cmds(page, "browser_close_tab")) === '[{"id":7}]',
      "the tab was closed, named by its number",
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  const screenText = (page, id) =>
    page.$eval(`.vq-terminal[data-terminal="${id}"] .xterm-rows`, (e) => e.textContent ?? "");
  const terminalBytes = (page, id, text) =>
    page.evaluate(
      ([i, t]) => window.__FAKE__.event("tavolen://terminal", { id: i, data: [...new TextEncoder().encode(t)] }),
      [id, text],
    );

  test("a terminal opens after its listener, writes only its own output and echoes the agent only while shown", async () => {
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.set("cmd:terminal_open", null);
      window.__FAKE__.set("cmd:terminal_resize", null);
      window.__FAKE__.set("cmd:terminal_input", null);
      window.__FAKE__.set("cmd:terminal_close", null);`);
    await openFile(page, LIB + "/notes.md");
    await page.click(".vq-worktabs__new");
    await page.click(".vq-menu >> text=New terminal tab");
    await page.waitForSelector(".vq-terminal[data-terminal='1'] .xterm-rows");
    await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === "terminal_open"));
    const { calls, listens } = await page.evaluate(() => ({
      calls: window.__FAKE__.calls,
      listens: window.__FAKE__.listens,
    }));
    const opened = calls.findIndex((c) => c.cmd === "terminal_open");
    const listened = listens.find((l) => l.event === "tavolen://terminal");
    check(listened && listened.at <= opened, "the output listener came before the open");
    check(calls.findIndex((c) => c.cmd === "terminal_resize") >= 0, "the grid size was sent");
    const open = calls[opened].args;
    check(open.id === 1 && open.cwd === WORK && open.cols > 10 && open.rows > 3, "open: " + JSON.stringify(open));
    await terminalBytes(page, 1, "hello from one\r\n");
    await terminalBytes(page, 2, "not mine\r\n");
    await page.waitForFunction(() =>
      document.querySelector(".vq-terminal .xterm-rows")?.textContent.includes("hello from one"),
    );
    check(!(await screenText(page, 1)).includes("not mine"), "another terminal's output is ignored");
    await page.click(".vq-terminal .xterm-screen");
    await page.keyboard.type("ls");
    await page.waitForFunction(() => window.__FAKE__.calls.filter((c) => c.cmd === "terminal_input").length >= 2);
    check((await cmds(page, "terminal_input")).map((a) => a.data).join("") === "ls", "typed keys go to the shell");

    // A second terminal is shown; the first is hidden and echoes nothing.
    await page.click(".vq-worktabs__new");
    await page.click(".vq-menu >> text=New terminal tab");
    await page.waitForSelector(".vq-surface:not([hidden]) .vq-terminal[data-terminal='2'] .xterm-rows");
    await notify(page, "turn/event", {
      turnId: "t1",
      threadId: "T1",
      event: {
        kind: "toolUseRequested",
        itemId: "i",
        toolUseId: "u",
        agentId: "agent:root",
        name: "shell_run",
        input: { command: ["echo", "hi"] },
      },
    });
    await notify(page, "turn/event", {
      turnId: "t1",
      threadId: "T1",
      agentId: "agent:helper",
      event: {
        kind: "toolUseRequested",
        itemId: "i2",
        toolUseId: "u2",
        agentId: "agent:helper",
        name: "shell_run",
        input: { command: ["helper-cmd"] },
      },
    });
    await page.waitForFunction(() =>
      document.querySelector(".vq-terminal[data-terminal='2'] .xterm-rows")?.textContent.includes("▸ agent echo hi"),
    );
    check(!(await screenText(page, 2)).includes("helper-cmd"), "a helper's command is not echoed");
    await page.click(tab("terminal:1"));
    await page.waitForSelector(".vq-surface:not([hidden]) .vq-terminal[data-terminal='1']");
    check(!(await screenText(page, 1)).includes("echo hi"), "the hidden terminal showed nothing of it");
    const names = await page.$$eval(".vq-tab[data-key^='terminal:'] .vq-tab__label", (els) =>
      els.map((e) => e.textContent),
    );
    check(names.every((n) => /^[a-z]+-[a-z]+$/.test(n)) && names[0] !== names[1], "named adjective-animal: " + names);
    await shot(page, "workarea-terminal");
    await page.click(tab("terminal:1") + " .vq-tab__close");
    await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === "terminal_close"));
    check(JSON.stringify(await cmds(page, "terminal_close")) === '[{"id":1}]', "closing the tab closes the shell");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // Keys typed after the document was hidden go nowhere near it: not into
  // its page, not into the file. Then a key typed into it once it shows again
  // is saved, and the file holds that key alone.
  for (const [how, away] of [
    [
      '"+" › New terminal tab',
      async (page) => {
        await page.click(".vq-worktabs__new");
        await page.click(".vq-menu >> text=New terminal tab");
        await page.waitForSelector(".vq-surface:not([hidden]) .vq-terminal .xterm-rows");
      },
    ],
    [
      "another tab's chip",
      async (page) => {
        await page.click(tab("editor:" + LIB + "/table.csv"));
        await page.waitForSelector(".vq-surface:not([hidden]) .vq-table-preview");
      },
    ],
  ])
    test("keys typed after switching away from a document through " + how + " do not reach it", async () => {
      const { page, errors } = await openWorkspace(`
        window.__FAKE__.set("cmd:terminal_open", null);
        window.__FAKE__.set("cmd:terminal_resize", null);
        window.__FAKE__.set("cmd:terminal_input", null);`);
      const notes = LIB + "/notes.md";
      const before = await page.evaluate((p) => window.__FAKE__.vault.contents.get(p), notes);
      await openFile(page, LIB + "/table.csv");
      await openFile(page, notes);
      const editor = `[data-surface="editor:${notes}"] .vq-editor-page`;
      await page.click(editor + " >> text=First line.");
      await page.keyboard.press("End");
      await away(page);
      await page.keyboard.type("abc");
      const hidden = await page.$eval(editor, (e) => e.textContent);
      check(!/[abc]{2}/.test(hidden.replace("First line.", "")), "the hidden page took no keys: " + hidden);
      // Back on the document, one key typed into it reaches the file: by then
      // anything the hidden page had taken would have been saved with it.
      await page.click(tab("editor:" + notes));
      await page.click(editor + " >> text=First line.");
      await page.keyboard.press("End");
      await page.keyboard.type("!");
      await page.waitForFunction((p) => window.__FAKE__.vault.contents.get(p).includes("!"), notes);
      const after = await page.evaluate((p) => window.__FAKE__.vault.contents.get(p), notes);
      // (the editor writes no final line break)
      check(
        after.replace("!", "").trimEnd() === before.trimEnd(),
        "the file gained the shown key alone: " + JSON.stringify(after),
      );
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("the terminal's control buttons follow the owner and the running turn", async () => {
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.set("terminal/lock", null);
      window.__FAKE__.set("terminal/unlock", null);
      window.__FAKE__.set("turn/cancel", null);`);
    await page.click(".vq-worktabs__empty >> text=New terminal");
    await page.waitForSelector(".vq-terminal .xterm-rows");
    check((await page.$(".vq-terminal__control")) === null, "no button while nothing runs");
    await send(page, "Run the tests", "turn_1");
    await page.click(".vq-terminal >> text=Take control");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "turn/cancel"));
    check(JSON.stringify(await sent(page, "terminal/lock")) === "[null]", "lock has no params");
    check(JSON.stringify(await sent(page, "turn/cancel")) === '[{"turnId":"turn_1"}]', "the live turn is cancelled");
    await notify(page, "resource/ownership", { resources: [{ resourceId: "terminal/1", owner: "actor:user" }] });
    await page.click(".vq-terminal >> text=Hand back to agent");
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "terminal/unlock"));
    check((await page.$(".vq-terminal >> text=Take control")) === null, "the user's terminal offers no take-over");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the UI context follows every change, and a task page's prompt lands under its breadcrumb", async () => {
    const { page, errors } = await openWorkspace(`
      localStorage.setItem("tavolen.vq.spaceTabs.v1", JSON.stringify({ work: { editors: ["${TASK}"], trackers: [], active: "editor:${TASK}" } }));
      window.__FAKE__.set("ui_context/set", null);
      window.__FAKE__.set("thread/start", { threadId: "T9" });
      window.__FAKE__.set("thread/append_notice", null);
      window.__FAKE__.set("cmd:terminal_open", null);
      window.__FAKE__.set("cmd:terminal_resize", null);
      window.__FAKE__.set("cmd:terminal_close", null);`);
    const last = async () => (await sent(page, "ui_context/set")).at(-1);
    await openFile(page, LIB + "/notes.md");
    await page.waitForFunction(
      ([task, p]) =>
        JSON.stringify(
          window.__FAKE__
            .requests()
            .filter((r) => r.method === "ui_context/set")
            .at(-1)?.params.editors,
        ) ===
        JSON.stringify([
          { path: task, active: false },
          { path: p, active: true },
        ]),
      [TASK, LIB + "/notes.md"],
    );
    await page.click(".vq-worktabs__new");
    await page.click(".vq-menu >> text=New terminal tab");
    await page.waitForFunction(
      () =>
        window.__FAKE__
          .requests()
          .filter((r) => r.method === "ui_context/set")
          .at(-1)?.params.terminals.length === 1,
    );
    const withTerminal = await last();
    check(withTerminal.terminals[0].active === true && withTerminal.terminals[0].id === 1, "the terminal is active");
    check(withTerminal.taskGoalEditing === null, "no task goal yet");

    // Closing the terminal and opening the task page: the page asks the
    // assistant about its goals.
    await page.click(tab("terminal:1") + " .vq-tab__close");
    await page.waitForFunction(
      () =>
        window.__FAKE__
          .requests()
          .filter((r) => r.method === "ui_context/set")
          .at(-1)?.params.terminals.length === 0,
    );
    await page.click(tab("editor:" + TASK));
    await page.waitForSelector(".vq-task-surface >> text=Back to Launch Todo");
    check(
      (await page.textContent(tab("editor:" + TASK))).includes("Launch › Fix Door"),
      "a task file's tab names its project",
    );
    await page.click(".vq-task-surface >> text=Write with Tavolen");
    const prompt = "What goals should I add to this task? I'll update only its goal list.";
    await page.waitForSelector(`[aria-label="Tavolen is viewing Work, Launch, Fix door"]`);
    check(
      JSON.stringify(await sent(page, "thread/append_notice")) === JSON.stringify([{ threadId: "T9", text: prompt }]),
      "the prompt is posted as the assistant's notice",
    );
    const context = await last();
    check(
      JSON.stringify(context) ===
        JSON.stringify({
          editors: [
            { path: TASK, active: true },
            { path: LIB + "/notes.md", active: false },
          ],
          terminals: [],
          taskGoalEditing: { path: TASK },
        }),
      "the task goal is in the context: " + JSON.stringify(context),
    );
    check(
      (await page.textContent(".chat__item:has(.vq-page-context)")).includes(prompt),
      "the breadcrumb stands above the prompt",
    );
    await shot(page, "workarea-handoff");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the palette opens a file draft, a terminal and a browser tab", async () => {
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.set("cmd:browser_new_tab", null);
      window.__FAKE__.set("cmd:terminal_open", null);
      window.__FAKE__.set("cmd:terminal_resize", null);`);
    for (const [title, selector] of [
      ["New file", ".vq-draft-tab"],
      ["New terminal", ".vq-tab[data-key='terminal:1']"],
      ["Open browser tab", ".vq-tab[data-key='browser']"],
    ]) {
      await page.keyboard.press("Escape");
      await page.click(".vq-titlebar");
      await page.keyboard.press("Control+k");
      await page.waitForSelector(".vq-palette input");
      await page.fill(".vq-palette input", title);
      await page.waitForSelector(`.vq-palette >> text="${title}"`);
      await page.keyboard.press("Enter");
      await page.waitForSelector(selector);
    }
    check(JSON.stringify(await cmds(page, "browser_new_tab")) === "[{}]", "the browser tab has no address");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("each space keeps its tabs, and a deleted file closes its tab", async () => {
    const { page, errors } = await openWorkspace();
    await openFile(page, LIB + "/notes.md");
    await openFile(page, LIB + "/third.md");
    await page.click(".vq-sidebar [data-slug=garden]");
    await page.waitForSelector("text=Nothing open yet");
    await page.waitForSelector(row("/vault/spaces/garden/library/seeds.md"));
    await openFile(page, "/vault/spaces/garden/library/seeds.md");
    await page.click(".vq-sidebar [data-slug=work]");
    await page.waitForSelector(tab("editor:" + LIB + "/notes.md"));
    check(
      JSON.stringify(await tabKeys(page)) ===
        JSON.stringify(["editor:" + LIB + "/notes.md", "editor:" + LIB + "/third.md"]),
      "work's tabs are back",
    );
    check(
      (await page.getAttribute(tab("editor:" + LIB + "/third.md"), "aria-selected")) === "true",
      "with its active tab",
    );
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tavolen.vq.spaceTabs.v1")));
    check(
      JSON.stringify(stored.garden) ===
        JSON.stringify({
          editors: ["/vault/spaces/garden/library/seeds.md"],
          trackers: [],
          active: "editor:/vault/spaces/garden/library/seeds.md",
        }),
      "garden's record: " + JSON.stringify(stored),
    );
    await page.evaluate((p) => window.__FAKE__.vault.files.delete(p), LIB + "/third.md");
    await notify(page, "fs/changed", { path: LIB });
    await page.waitForSelector(tab("editor:" + LIB + "/third.md"), { state: "detached" });
    check((await tabKeys(page)).length === 1, "the other file stays open");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a tab whose file is in conflict asks before closing, and stays when the answer is no", async () => {
    // Saving fails, so the typed words stay unsaved whatever the timing.
    const { page, errors } = await openWorkspace(
      `window.__FAKE__.set("fs/writeFile", () => { throw new Error("disk full"); });`,
    );
    const notes = LIB + "/notes.md";
    await openFile(page, notes);
    await page.waitForSelector(".vq-editor-page");
    await page.evaluate(() => {
      const block = document.querySelector(".vq-editor-page .vq-block:last-child");
      const range = document.createRange();
      range.selectNodeContents(block);
      range.collapse(false);
      document.querySelector(".vq-editor-page").focus();
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    await page.keyboard.type(" mine");
    await page.evaluate((p) => window.__FAKE__.vault.contents.set(p, "# Notes\n\nTheirs.\n"), notes);
    await notify(page, "fs/changed", { path: notes });
    await page.waitForSelector(".vq-conflict-banner");
    const questions = [];
    page.once("dialog", (d) => {
      questions.push(d.message());
      return d.dismiss();
    });
    await page.click(tab("editor:" + notes) + " .vq-tab__close");
    check(
      JSON.stringify(questions) ===
        JSON.stringify(["This file has unsaved edits that conflict with Tavolen's version. Closing discards them."]),
      "asked: " + JSON.stringify(questions),
    );
    check((await page.$(tab("editor:" + notes))) !== null, "a no keeps the tab");
    page.once("dialog", (d) => d.accept());
    await page.click(tab("editor:" + notes) + " .vq-tab__close");
    await page.waitForSelector(tab("editor:" + notes), { state: "detached" });
    check(errors.filter((e) => !e.includes("disk full")).length === 0, "console errors: " + errors.join("; "));
  });

  test("the chat splitter resizes the chat panel and stores its width", async () => {
    const { page, errors } = await openWorkspace();
    const splitter = await page.$(".vq-row > .vq-splitter");
    const box = await splitter.boundingBox();
    await page.mouse.move(box.x + 3, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x - 100, box.y + 200, { steps: 4 });
    await page.mouse.up();
    const width = await page.evaluate(() => window.innerWidth);
    const expected = Math.min(640, Math.max(320, width - Math.round(box.x - 100)));
    // The panel's width eases to its new value.
    await page.waitForFunction(
      (w) => Math.abs(document.querySelector(".vq-chat").getBoundingClientRect().width - w) <= 2,
      expected,
    );
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tavolen.vq.layout.v1")));
    check(Math.abs(stored.chat - expected) <= 1, "stored: " + JSON.stringify(stored));
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // Files dropped from the desktop reach the page as paths with the drop's
  // point; the editor under that point reads them through the shell and
  // inserts the images there.
  test("images dropped from the desktop onto a document land at the drop point; other files are refused", async () => {
    const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.set("ui_context/set", null);
      window.__FAKE__.set("fs/writeFile", null);
      window.__FAKE__.set("fs/writeFileBase64", null);
      window.__FAKE__.set("cmd:editor_read_dropped_image", (args) =>
        args.path.endsWith(".png")
          ? { name: args.path.split("/").pop(), mimeType: "image/png", data: "${PNG}" }
          : Promise.reject('cannot insert "' + args.path.split("/").pop() + '": not an image'),
      );`);
    await openFile(page, LIB + "/notes.md");
    const line = ".vq-surface:not([hidden]) .vq-editor-page .vq-block[data-type=paragraph]";
    await page.waitForSelector(line + " >> text=First line.");
    const dropAt = (selector, paths, dx = 0) =>
      page.evaluate(
        ([selector, paths, dx]) => {
          const box = document.querySelector(selector).getBoundingClientRect();
          window.__FAKE__.event("tavolen://file-drop", {
            type: "drop",
            paths,
            x: box.left + dx,
            y: box.top + box.height / 2,
          });
        },
        [selector, paths, dx],
      );
    const reads = async () => (await cmds(page, "editor_read_dropped_image")).map((a) => a.path);

    // Dropped beside the document, the files are not the editor's.
    await dropAt(".vq-titlebar", ["/home/u/elsewhere.png"], 40);
    check((await reads()).length === 0, "nothing read for a drop outside the editor");

    // On the document, after "First": the text file is refused, the
    // picture saved beside the document and shown where it fell.
    const first = await page.$eval(line + " .vq-content", (area) => {
      const range = document.createRange();
      range.setStart(area.firstChild, 0);
      range.setEnd(area.firstChild, "First".length);
      return range.getBoundingClientRect().width;
    });
    await dropAt(line, ["/home/u/notes.txt", "/home/u/Beach Day.png"], first);
    await page.waitForFunction(() => window.__FAKE__.requests().some((r) => r.method === "fs/writeFileBase64"));
    const written = await sent(page, "fs/writeFileBase64");
    check(written.length === 1, "one image written: " + JSON.stringify(written.map((w) => w.path)));
    check(
      /^\/vault\/spaces\/work\/library\/assets\/beach-day-[0-9a-f]{8}\.png$/.test(written[0].path),
      written[0].path,
    );
    check(written[0].data === PNG, "the file's bytes are written");
    check(
      JSON.stringify(await reads()) === JSON.stringify(["/home/u/notes.txt", "/home/u/Beach Day.png"]),
      "each file read in turn: " + JSON.stringify(await reads()),
    );
    const name = written[0].path.split("/").pop();
    await page.waitForFunction(
      ([line, name]) => document.querySelector(line + " .vq-content").innerHTML.includes(name),
      [line, name],
    );
    check(
      (await page.$eval(line + " .vq-content", (area) => area.textContent)) === "First line.",
      "the text is kept around the image",
    );
    check(
      await page.$eval(
        line + " .vq-content",
        (area) => area.firstChild.textContent === "First" && area.children[0].tagName === "IMG",
      ),
      "the image stands where it was dropped",
    );
    // (The fake shell has no asset protocol to show the image by.)
    const logged = errors.filter((e) => !e.includes("ERR_UNKNOWN_URL_SCHEME"));
    check(
      logged.length === 1 &&
        logged[0].includes("image paste: inserting the image failed") &&
        logged[0].includes('cannot insert "notes.txt": not an image'),
      "the refusal is logged: " + logged.join("; "),
    );
  });
}
