// Browser tests of a project's Todo: the tracker's rows, next steps, batch
// bar, hiding, sorting and adding, a hand-off and its roll-back, the legacy
// table's conversion, and the task page's goal edits, serialised writes and
// reload on a change of its file. Against the small vault of placesFake.js.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const PROJECT = "/vault/spaces/work/projects/launch";
const TASKS = PROJECT + "/.tavolen/tasks";
const TRACKER = { slug: "work:launch", name: "Launch", path: PROJECT };

function taskText({ title, status = "not_started", order, assignee = "user", extra = "", goals = [] }) {
  const lines = ["---", "type: project_task", `title: "${title}"`, `status: ${status}`, `assignee: ${assignee}`];
  if (order !== undefined) lines.push(`order: ${order}`);
  if (extra) lines.push(extra);
  lines.push("created: March 3, 2026 at 9:05 AM", "---", "", "## Goals", "");
  for (const goal of goals) lines.push(goal);
  return lines.join("\n") + "\n";
}

const TASK_FILES = {
  "alpha.md": taskText({ title: "Alpha", order: 3 }),
  "bravo.md": taskText({ title: "Bravo", status: "done", order: 1 }),
  "charlie.md": taskText({ title: "Charlie", status: "blocked", order: 0 }),
  "delta.md": taskText({ title: "Delta", status: "needs_review", order: 2 }),
  "echo.md": taskText({ title: "Echo", order: 4, extra: "tavolen_mode: plan", goals: ["- [ ] Draft it"] }),
  "foxtrot.md": taskText({ title: "Foxtrot", status: "wont_do", order: 5 }),
  "golf.md": taskText({ title: "Golf", status: "in_progress", order: 6 }),
};

const vault = (files, extra = "") =>
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.project("work", "launch", "Launch");
    for (const [name, text] of Object.entries(${JSON.stringify(files)})) {
      const p = name.startsWith("/") ? name : "${TASKS}/" + name;
      v.add(p);
      v.contents.set(p, text);
    }
    // Writes wait while the test holds them.
    const write = (p) => {
      if (!v.files.has(p.path)) v.add(p.path);
      v.contents.set(p.path, p.content);
      return null;
    };
    window.__WRITES__ = { held: false, queue: [] };
    window.__FAKE__.set("fs/writeFile", (p) =>
      window.__WRITES__.held
        ? new Promise((resolve) => window.__WRITES__.queue.push(() => resolve(write(p))))
        : write(p),
    );
  }
  ${extra}`;

// The tracker of the project open as the active tab.
const trackerTab = (files, extra = "") =>
  vault(
    files,
    `localStorage.setItem("tavolen.vq.spaceTabs.v1", JSON.stringify({ work: { editors: [], trackers: [${JSON.stringify(TRACKER)}], active: "tracker:${TRACKER.slug}" } }));
    ${extra}`,
  );

export function registerTrackerTests({ test, openPage, check, requests, notify, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const rowTitles = (page) => page.$$eval(".vq-task-row .vq-task-row__title", (els) => els.map((e) => e.textContent));
  const row = (title) => `.vq-task-row:has(.vq-task-row__title:text-is("${title}"))`;
  const content = (page, p) => page.evaluate((x) => window.__FAKE__.vault.contents.get(x), p);

  async function openTracker(setup) {
    const opened = await openPage(setup);
    await opened.page.click(".vq-home__space[data-slug=work]");
    await opened.page.waitForSelector(".vq-task-row");
    return opened;
  }

  test("the tracker shows each task's state and next step, hides completed, sorts and adds", async () => {
    const { page, errors } = await openTracker(trackerTab(TASK_FILES));
    check(
      JSON.stringify(await rowTitles(page)) ===
        JSON.stringify(["Charlie", "Bravo", "Delta", "Alpha", "Echo", "Foxtrot", "Golf"]),
      "rows by order: " + (await rowTitles(page)),
    );
    const expected = [
      ["Alpha", "Not started", "Plan with TavolenHand off"],
      ["Bravo", "Done", "—"],
      ["Charlie", "Blocked", "Unblock"],
      ["Delta", "Needs review", "Review work"],
      ["Echo", "Plan ready", "Review planHand off"],
      ["Foxtrot", "Not started", "Plan with TavolenHand off"],
      ["Golf", "In progress", "—"],
    ];
    for (const [title, status, next] of expected) {
      const label = await page.getAttribute(row(title) + " .vq-task-status", "aria-label");
      check(label === "Status: " + status, `${title}: ${label}`);
      const steps = await page.$$eval(row(title) + " .vq-task-next > :not(.vq-task-menu__button)", (els) =>
        els.map((e) => e.textContent).join(""),
      );
      check(steps === next, `${title} next step: ${steps}`);
    }
    check((await page.getAttribute(".vq-task-table", "aria-label")) === "Launch tasks", "table label");
    await shot(page, "tracker");

    // A task in progress with the user still offers the assignment choices.
    await page.click(row("Golf") + " .vq-task-menu__button");
    const items = await page.$$eval(".vq-task-menu .vq-menu__item .vq-task-menu__text", (els) =>
      els.map((e) => e.textContent),
    );
    check(
      JSON.stringify(items) === JSON.stringify(["Plan with Tavolen", "Hand off", "Mark complete", "Delete task"]),
      "menu: " + items,
    );
    await page.keyboard.press("Escape");

    await page.click("text=Hide completed");
    await page.waitForSelector(row("Bravo"), { state: "detached" });
    check((await rowTitles(page)).length === 6, "completed hidden");
    await page.click("text=Hide completed");
    await page.waitForSelector(row("Bravo"));

    await page.click("[role=columnheader] >> text=Task");
    check((await rowTitles(page)).join() === "Alpha,Bravo,Charlie,Delta,Echo,Foxtrot,Golf", "by title");
    check((await page.getAttribute("[role=columnheader]:has-text('Task')", "aria-sort")) === "ascending", "sort state");
    await page.click("[role=columnheader] >> text=Task");
    check((await rowTitles(page)).join() === "Golf,Foxtrot,Echo,Delta,Charlie,Bravo,Alpha", "by title, reversed");
    await page.click("[role=columnheader] >> text=Status");
    check(
      (await rowTitles(page)).join() === "Alpha,Echo,Golf,Charlie,Delta,Bravo,Foxtrot",
      "by status: " + (await rowTitles(page)),
    );
    check(
      (await page.getAttribute("[role=columnheader]:has-text('Status')", "aria-sort")) === "ascending",
      "status starts ascending",
    );

    // Escape closes the form and forgets its text; Add writes the file.
    await page.click(".vq-tracker__head >> text=Add task");
    await page.fill("[aria-label='Task name']", "Thrown away");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[aria-label='Task name']", { state: "detached" });
    await page.click("text=Add task...");
    check((await page.inputValue("[aria-label='Task name']")) === "", "the text was cleared");
    check(await page.isDisabled(".vq-task-new >> text=Add"), "Add waits for a name");
    await page.fill("[aria-label='Task name']", "  Alpha  ");
    await page.click(".vq-task-new >> text=Add");
    await page.waitForSelector("[aria-label='Task name']", { state: "detached" });
    const written = (await sent(page, "fs/writeFile")).at(-1);
    check(written.path === TASKS + "/alpha-2.md", "a free path: " + written.path);
    check(
      written.content.startsWith(
        '---\ntype: project_task\ntitle: "Alpha"\nworkstream: "General"\nstatus: not_started\nassignee: user\ncreated: ',
      ) && written.content.includes("\norder: 7\nagent_managed: true\n---\n"),
      "the new file: " + written.content,
    );
    await page.waitForFunction(() => document.querySelectorAll(".vq-task-row").length === 8);
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // In a narrow pane the title column keeps its room and the surface
  // scrolls: no title prints over the status beside it.
  for (const [name, width] of [
    ["a narrow window", 1100],
    ["a window where the work area is narrowest", 900],
  ])
    test("tracker: in " + name + " the titles and the statuses do not overlap", async () => {
      const files = {
        ...TASK_FILES,
        "long.md": taskText({ title: "Write the quarterly report for the board", order: 7 }),
        "word.md": taskText({ title: "Supercalifragilisticexpialidocious", order: 8 }),
      };
      const { page, errors } = await openTracker(trackerTab(files));
      await page.setViewportSize({ width, height: 800 });
      await page.waitForSelector(row("Supercalifragilisticexpialidocious"));
      const placed = await page.$$eval(".vq-task-table__head, .vq-task-row", (rows) => {
        const surface = rows[0].closest(".vq-surface");
        return {
          table: document.querySelector(".vq-task-table").getBoundingClientRect().width,
          pane: surface.clientWidth,
          scrolls: surface.scrollWidth > surface.clientWidth && getComputedStyle(surface).overflowX === "auto",
          rows: rows.map((r) => {
            const title = r.querySelector(".vq-task-table__title");
            const status = r.querySelector(".vq-task-table__status");
            // What the title's text covers, line by line.
            const range = document.createRange();
            range.selectNodeContents(title);
            const inked = Math.max(...[...range.getClientRects()].map((b) => b.right));
            return {
              text: title.textContent,
              width: title.getBoundingClientRect().width,
              inked,
              statusLeft: status.getBoundingClientRect().left,
            };
          }),
        };
      });
      check(placed.pane < 518 + 160, "the pane is narrower than the table's columns: " + placed.pane);
      check(placed.scrolls, "the surface scrolls sideways to the rest of the table");
      for (const r of placed.rows) {
        check(r.width >= 160 - 1, `${r.text}: the title column keeps its room (${r.width} px)`);
        check(r.inked <= r.statusLeft, `${r.text}: the title ends at ${r.inked}, over the status at ${r.statusLeft}`);
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
      await shot(page, "tracker-narrow-" + width);
    });

  test("tracker: the batch bar counts what it can hand off and asks before deleting", async () => {
    const { page, errors } = await openTracker(trackerTab(TASK_FILES));
    const questions = [];
    let answer = true;
    page.on("dialog", (dialog) => {
      questions.push(dialog.message());
      void (answer ? dialog.accept() : dialog.dismiss());
    });
    await page.check("[aria-label='Select Alpha']");
    await page.check("[aria-label='Select Bravo']");
    await page.waitForSelector(".vq-tracker__batch >> text=2 selected");
    check(await page.isVisible(".vq-tracker__batch >> text=Hand off 1 of 2"), "one of two can be handed off");
    await page.check("[aria-label='Select Delta']");
    await page.waitForSelector(".vq-tracker__batch >> text=Hand off 2 of 3");
    await page.click(".vq-tracker__batch >> text=Cancel");
    await page.waitForSelector(".vq-tracker__batch", { state: "detached" });

    await page.check("[aria-label='Select all tasks']");
    await page.waitForSelector(".vq-tracker__batch >> text=7 selected");
    await page.uncheck("[aria-label='Select all tasks']");
    await page.waitForSelector(".vq-tracker__batch", { state: "detached" });

    answer = false;
    await page.check("[aria-label='Select Foxtrot']");
    await page.click(".vq-tracker__batch >> text=Delete");
    check(questions.at(-1) === "Delete 1 selected task?", "asked: " + questions.at(-1));
    check((await sent(page, "fs/delete")).length === 0, "nothing deleted when declined");
    await page.uncheck("[aria-label='Select Foxtrot']");

    answer = true;
    await page.check("[aria-label='Select Alpha']");
    await page.check("[aria-label='Select Bravo']");
    await page.click(".vq-tracker__batch >> text=Delete");
    await page.waitForSelector(row("Alpha"), { state: "detached" });
    check(questions.at(-1) === "Delete 2 selected tasks?", "asked: " + questions.at(-1));
    check(
      JSON.stringify(await sent(page, "fs/delete")) ===
        JSON.stringify([{ path: TASKS + "/bravo.md" }, { path: TASKS + "/alpha.md" }]),
      "deleted one after the other, in list order",
    );
    check((await page.$(row("Bravo"))) === null && (await page.$(".vq-tracker__batch")) === null, "list and bar");

    // Mark complete sets each selected task done.
    await page.check("[aria-label='Select Foxtrot']");
    await page.click(".vq-tracker__batch >> text=Mark complete");
    await page.waitForSelector(row("Foxtrot") + " [aria-label='Status: Done']");
    check((await content(page, TASKS + "/foxtrot.md")).includes("\nstatus: done\nassignee: user\n"), "written done");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("tracker: a refused hand-off puts the file back; an accepted one links the agent", async () => {
    const { page, errors } = await openTracker(
      trackerTab(TASK_FILES, `window.__FAKE__.fail("agent/spawn", "agent runtime unavailable");`),
    );
    await page.click(row("Alpha") + " >> text=Plan with Tavolen");
    await page.waitForSelector("[role=alert] >> text=Could not assign Alpha to Tavolen: agent runtime unavailable");
    const restored = await content(page, TASKS + "/alpha.md");
    check(
      restored.includes("\nstatus: not_started\nassignee: user\n") && !restored.includes("tavolen_"),
      "the task is back as it was: " + restored,
    );
    const writes = (await sent(page, "fs/writeFile")).filter((w) => w.path === TASKS + "/alpha.md");
    check(writes.length === 2 && writes[0].content.includes("tavolen_mode: plan"), "written, then put back");
    check((await sent(page, "agent/cancel")).length === 0, "no agent to cancel when none was spawned");
    check(
      (await page.getAttribute(row("Alpha") + " .vq-task-status", "aria-label")) === "Status: Not started",
      "still not started",
    );
    // A reload that a change notice starts (here another task renamed on
    // disk) leaves the refusal shown.
    await page.evaluate((p) => {
      const contents = window.__FAKE__.vault.contents;
      contents.set(p, contents.get(p).replace('title: "Charlie"', 'title: "Charlie renamed"'));
    }, TASKS + "/charlie.md");
    await notify(page, "fs/changed", { path: TASKS + "/charlie.md" });
    await page.waitForSelector(row("Charlie renamed"));
    check(
      (await page.textContent("[role=alert]")).includes("Could not assign Alpha to Tavolen"),
      "the refusal outlives the reload",
    );

    await page.evaluate(() => {
      window.__FAKE__.set("agent/spawn", { agentId: "agent:planner-1" });
      window.__FAKE__.set("agent/cancel", { canceled: 1 });
    });
    await page.click(row("Alpha") + " >> text=Plan with Tavolen");
    await page.waitForSelector(row("Alpha") + " [aria-label='Status: Planning']");
    const spawn = (await sent(page, "agent/spawn")).at(-1);
    check(
      spawn.label === "Alpha" && spawn.flavor === "planner" && spawn.scope === "active_root_only",
      JSON.stringify(spawn),
    );
    const linked = await content(page, TASKS + "/alpha.md");
    check(
      linked.includes("\nstatus: in_progress\nassignee: tavolen\n") &&
        linked.includes("\ntavolen_agent_id: agent:planner-1\n"),
      "linked: " + linked,
    );
    check((await page.textContent(row("Alpha") + " .vq-task-next")).startsWith("—"), "no next step while planning");

    // Stopping cancels the agent and gives the task back.
    await page.click(row("Alpha") + " .vq-task-menu__button");
    await page.click(".vq-task-menu >> text=Stop");
    await page.waitForSelector(row("Alpha") + " [aria-label='Status: Not started']");
    check(
      JSON.stringify(await sent(page, "agent/cancel")) === JSON.stringify([{ agentId: "agent:planner-1" }]),
      "canceled",
    );
    check(!(await content(page, TASKS + "/alpha.md")).includes("tavolen_"), "the agent keys are gone");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a legacy tracker table is converted once into task files", async () => {
    const legacy = "# Tracker\n\n| Task | Status |\n|---|---|\n| **Ship** it | In Progress |\n| Plan | todo |\n";
    const { page, errors } = await openPage(
      trackerTab(
        { [PROJECT + "/.tavolen/progress_tracker.md"]: legacy },
        // The core reports each written file, as its watcher does.
        `{
          const F = window.__FAKE__;
          const contents = F.vault.contents;
          const set = contents.set.bind(contents);
          contents.set = (p, text) => {
            set(p, text);
            F.notify("fs/changed", { path: p });
            return contents;
          };
        }`,
      ),
    );
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector("text=Converted legacy tracker rows into structured task files.");
    check((await rowTitles(page)).join() === "Ship it,Plan", "rows: " + (await rowTitles(page)));
    check(
      (await page.getAttribute(row("Ship it") + " .vq-task-status", "aria-label")) === "Status: In progress",
      "status read",
    );
    check((await content(page, TASKS + "/ship-it.md")).includes('\nworkstream: "Getting started"\n'), "file written");
    check(
      JSON.stringify(await sent(page, "fs/move")) ===
        JSON.stringify([
          { from: PROJECT + "/.tavolen/progress_tracker.md", to: PROJECT + "/.tavolen/progress_tracker.md.migrated" },
        ]),
      "moved aside",
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("tracker: the task page saves goal edits one write at a time and follows changes of its file", async () => {
    const task = TASKS + "/alpha.md";
    const files = {
      "alpha.md": taskText({
        title: "Alpha",
        order: 0,
        goals: ["- [ ] **Count posts:** Five of them", "- [ ] Second goal"],
      }),
    };
    const { page, errors } = await openTracker(trackerTab(files));
    await page.click(row("Alpha") + " .vq-task-row__title");
    await page.waitForSelector(".vq-task-page >> text=Back to Launch Todo");
    check((await page.textContent(".vq-tab.is-active")).includes("Launch › Alpha"), "the tab names the task");
    check(await page.isVisible(".vq-task-goal >> text=Count posts"), "the goal's title");
    await page.click("[aria-label='Expand goal 1 details']");
    await page.waitForSelector(".vq-task-goal__description >> text=Five of them");

    // Two changes while the first write is held: the second waits for it.
    const writesOf = async () => (await sent(page, "fs/writeFile")).filter((w) => w.path === task);
    await page.evaluate(() => (window.__WRITES__.held = true));
    await page.check("[aria-label='Mark Count posts complete']");
    await page.waitForFunction(() => window.__WRITES__.queue.length === 1);
    await page.check("[aria-label='Mark Second goal complete']");
    // The second change is shown (and its write queued) before any write ends.
    await page.waitForFunction(() => document.querySelector("[aria-label='Mark Second goal complete']")?.checked);
    check((await writesOf()).length === 1, "the second write waits for the first");
    await page.evaluate(() => {
      window.__WRITES__.held = false;
      window.__WRITES__.queue.shift()();
    });
    await page.waitForFunction(
      (p) => window.__FAKE__.requests().filter((r) => r.params?.path === p && r.method === "fs/writeFile").length === 2,
      task,
    );
    const [first, second] = await writesOf();
    check(first.content.includes("- [x] **Count posts:** Five of them\n- [ ] Second goal"), "first: one checked");
    check(second.content.includes("- [x] **Count posts:** Five of them\n- [x] Second goal"), "second: both");

    // A title edited to blank removes the goal; another keeps its description.
    await page.click("[aria-label='Edit goal 1 title']");
    await page.fill("[aria-label='Goal 1 title']", "Count blog posts");
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      (p) => window.__FAKE__.vault.contents.get(p).includes("**Count blog posts** Five of them"),
      task,
    );
    await page.click("[aria-label='Edit goal 2 title']");
    await page.fill("[aria-label='Goal 2 title']", "  ");
    await page.keyboard.press("Enter");
    await page.waitForFunction((p) => !window.__FAKE__.vault.contents.get(p).includes("Second goal"), task);
    check((await page.$$(".vq-task-goal")).length === 1, "one goal left");

    // The description saves trimmed when it loses focus.
    await page.fill("[aria-label='Description']", "  The brief  ");
    await page.click(".vq-task-page__title");
    await page.waitForFunction(
      (p) => window.__FAKE__.vault.contents.get(p).includes("## What you review\n\nThe brief\n"),
      task,
    );

    // A refused hand-off shows why; the reloads after it keep the error.
    await page.evaluate(() => window.__FAKE__.fail("agent/spawn", "agent runtime unavailable"));
    await page.click(".vq-task-page >> text=Hand off to Tavolen");
    await page.waitForSelector(".vq-task-page [role=alert] >> text=Could not assign this task to Tavolen");

    // An agent's change shows without a reload by hand.
    await page.evaluate((p) => {
      const text = window.__FAKE__.vault.contents
        .get(p)
        .replace("## Goals\n\n", "## Goals\n\n- [ ] Added by an agent\n")
        .replace(
          "## Timeline",
          "## Timeline\n\n### March 4, 2026 at 10:00 AM\n\n- agent: Tavolen\n- agent_flavor: planner\n- action: Drafted a plan for this task\n",
        );
      window.__FAKE__.vault.contents.set(p, text);
    }, task);
    await notify(page, "fs/changed", { path: task });
    await page.waitForSelector(".vq-task-goal >> text=Added by an agent");
    check(
      (await page.textContent(".vq-task-page [role=alert]")).includes("agent runtime unavailable"),
      "the refusal outlives the reload",
    );
    check(
      (await page.textContent(".vq-task-activity")).includes("Tavolen drafted a plan for this task"),
      "the activity tells the agent's step",
    );
    await page.click(".vq-task-notes__tab >> text=Timeline");
    await page.waitForSelector(".vq-task-timeline >> text=Drafted a plan for this task");
    await shot(page, "task-page");

    await page.click("text=Back to Launch Todo");
    await page.waitForSelector(".vq-tracker " + row("Alpha"));
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the sidebar's Todo opens the project's tracker, a row opens its task page", async () => {
    const { page, errors } = await openPage(vault(TASK_FILES));
    await page.click(".vq-home__space[data-slug=work]");
    await page.click(".vq-project[data-project=launch] .vq-project__row");
    await page.click(".vq-project[data-project=launch] .vq-project__link >> text=Todo");
    await page.waitForSelector(`.vq-tab[data-key="tracker:${TRACKER.slug}"]`);
    await page.waitForSelector(".vq-tracker " + row("Alpha"));
    check((await page.textContent(".vq-tracker__project")) === "Launch", "the project's name");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
