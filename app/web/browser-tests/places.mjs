// Browser tests of the places: Home, the spaces sidebar and rail, the file
// trees and the project life cycle, against a small vault held in the page
// (placesFake.js).
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

const LIB = "/vault/spaces/work/library";

// Two spaces, "Work" active, with a Library of one file and one folder and
// a project "Launch"; `extra` runs after, in the page.
const vault = (extra = "") =>
  placesFake +
  `
  {
    const v = window.__FAKE__.vault;
    v.space("work", "Work", { active: true });
    v.space("garden", "Garden");
    v.add("${LIB}/notes.md", "file", 10, 50);
    v.add("${LIB}/docs", "dir", 5, 5);
    v.add("${LIB}/docs/inside.md", "file", 6, 6);
    v.project("work", "launch", "Launch");
    v.add("/vault/spaces/work/projects/launch/brief.md");
  }
  ${extra}`;

export function registerPlacesTests({ test, openPage, check, requests, notify, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const waitSent = (page, method, count = 1) =>
    page.waitForFunction(
      ([m, n]) => window.__FAKE__.requests().filter((r) => r.method === m).length >= n,
      [method, count],
    );
  const row = (p) => `[data-path="${p}"]`;

  async function openWorkspace(extra = "", shown = LIB + "/notes.md") {
    const opened = await openPage(vault(extra));
    const { page } = opened;
    await page.click(".vq-home__space[data-slug=work]");
    await page.waitForSelector(".vq-space-card[data-slug=work] " + row(shown));
    return opened;
  }

  async function hoverClick(page, rowSelector, buttonSelector) {
    await page.hover(rowSelector);
    await page.click(rowSelector + " " + buttonSelector);
  }

  for (const theme of ["sand", "night", "graphite"])
    test(`Home greets, counts what needs the user and offers the first two spaces (${theme})`, async () => {
      const agents = [
        { agentId: "a1", parent: "agent:root:T", status: "done" },
        { agentId: "a2", parent: "agent:root:T", status: "failed" },
        { agentId: "a3", parent: null, status: "done" },
        { agentId: "a4", parent: "a1", status: "done" },
      ].map((a) => ({
        visibility: "visible",
        label: a.agentId,
        threadId: "T",
        createdAt: 1,
        ownedResourceCount: 0,
        ...a,
      }));
      const { page, errors } = await openPage(
        vault(`
        window.__FAKE__.vault.space("travel", "Travel");
        window.__FAKE__.set("config/get", (p) => ({ key: p.key, value: p.key === "theme" ? "${theme}" : "true" }));
        window.__FAKE__.set("tasks/list", { agents: ${JSON.stringify(agents)}, total: 4 });
        window.__FAKE__.set("approvals/list", { items: [{ id: 1, kind: "tool_call", payload: { toolUseId: "t", name: "fs_write" } }, { id: 2, kind: "skill_proposal" }] });`),
      );
      await page.waitForSelector(".vq-home__greeting");
      await page.waitForFunction(() => document.querySelector("[data-count=review]")?.textContent === "2");
      check((await page.textContent("[data-count=escalations]")) === "2", "escalation count is every pending item");
      check(/^Good (morning|afternoon|evening), Ada$/.test(await page.textContent(".vq-home__greeting")), "greeting");
      const jump = await page.$$eval(".vq-home__space", (els) => els.map((e) => e.textContent));
      check(JSON.stringify(jump) === JSON.stringify(["WWorkOpen now", "GGarden"]), "jump back in: " + jump);
      const limit = (await sent(page, "tasks/list"))[0];
      check(limit?.limit === 50, "the review count reads 50 tasks: " + JSON.stringify(limit));
      check((await page.getAttribute("html", "data-theme")) === theme, "theme applied");
      await shot(page, "home-" + theme);
      await page.click(".vq-home__space[data-slug=work]");
      await page.waitForSelector(".vq-space-card " + row(LIB + "/docs"));
      await page.click(row(LIB + "/docs"));
      await page.waitForSelector(row(LIB + "/docs/inside.md"));
      await shot(page, "sidebar-" + theme);
      await page.keyboard.press("Control+\\");
      await page.waitForSelector(".vq-sidebar-frame.is-collapsed");
      await shot(page, "rail-" + theme);
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("Home without spaces offers only the create button", async () => {
    const { page, errors } = await openPage(placesFake);
    await page.waitForSelector("text=Create a space to give Tavolen a place to work.");
    await page.waitForSelector(".vq-sidebar >> text=No spaces yet");
    check((await page.$$(".vq-home__space")).length === 1, "only the create button");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the rail reorders spaces by drag and drop and stores the order", async () => {
    const { page, errors } = await openPage(
      vault(`
      window.__FAKE__.vault.space("travel", "Travel");
      localStorage.setItem("tavolen.vq.layout.v1", JSON.stringify({ collapsed: true }));
      localStorage.setItem("tavolen.vq.spaceOrder.v1", JSON.stringify(["garden", "zz"]));`),
    );
    const rail = ".vq-sidebar-frame.is-collapsed .vq-rail-space";
    await page.waitForSelector(rail + "[data-slug=travel]");
    const order = () => page.$$eval(rail, (els) => els.map((e) => e.dataset.slug));
    check(JSON.stringify(await order()) === '["garden","work","travel"]', "stored order first: " + (await order()));
    await page.dragAndDrop(rail + "[data-slug=travel]", rail + "[data-slug=garden]", {
      targetPosition: { x: 10, y: 2 },
    });
    await page.waitForFunction(() => localStorage.getItem("tavolen.vq.spaceOrder.v1") === '["travel","garden","work"]');
    check(JSON.stringify(await order()) === '["travel","garden","work"]', "shown in the new order");
    await page.dragAndDrop(rail + "[data-slug=work]", rail + "[data-slug=work]");
    check(
      (await page.evaluate(() => localStorage.getItem("tavolen.vq.spaceOrder.v1"))) === '["travel","garden","work"]',
      "a drop onto itself stores nothing",
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("tree: create, rename, move and delete send their requests and show the result", async () => {
    const { page, errors } = await openWorkspace();
    // create a file from the Library's "+" menu
    await page.click("[aria-label='Add to library']");
    await page.click(".vq-menu >> text=New file");
    await page.fill("input[placeholder='file name (.md)']", "plan");
    await page.keyboard.press("Enter");
    await page.waitForSelector(row(LIB + "/plan.md"));
    // a folder from a folder's menu
    await hoverClick(page, row(LIB + "/docs"), "[aria-label='Actions for docs']");
    await page.click(".vq-menu >> text=New folder");
    await page.fill("input[placeholder='folder name']", "drafts");
    await page.keyboard.press("Enter");
    await page.waitForSelector(row(LIB + "/docs/drafts"));
    // a name that would leave the vault is refused and changes nothing
    await page.click("[aria-label='Add to library']");
    await page.click(".vq-menu >> text=New folder");
    await page.fill("input[placeholder='folder name']", "../../escape");
    await page.keyboard.press("Enter");
    await waitSent(page, "fs/create", 3);
    check(
      JSON.stringify(await sent(page, "fs/create")) ===
        JSON.stringify([
          { path: LIB + "/plan.md", kind: "file" },
          { path: LIB + "/docs/drafts", kind: "dir" },
          { path: LIB + "/../../escape", kind: "dir" },
        ]),
      "creates: " + JSON.stringify(await sent(page, "fs/create")),
    );
    // rename with a slash in the name
    await page.dblclick(row(LIB + "/notes.md"));
    await page.fill(row(LIB + "/notes.md") + " input", "notes/today");
    await page.keyboard.press("Enter");
    const renamed = LIB + "/notes⁄today.md";
    await page.waitForSelector(row(renamed) + " >> text=notes/today.md");
    // renaming to the same name sends nothing
    await page.dblclick(row(renamed));
    await page.keyboard.press("Enter");
    // drag it into the folder, then try the folder into its own child
    await page.dragAndDrop(row(renamed), row(LIB + "/docs"));
    await page.waitForSelector(row(LIB + "/docs/notes⁄today.md"));
    await page.dragAndDrop(row(LIB + "/docs"), row(LIB + "/docs/drafts"));
    check(
      JSON.stringify(await sent(page, "fs/move")) ===
        JSON.stringify([
          { from: LIB + "/notes.md", to: renamed },
          { from: renamed, to: LIB + "/docs/notes⁄today.md" },
        ]),
      "moves: " + JSON.stringify(await sent(page, "fs/move")),
    );
    // two-step delete
    const moved = row(LIB + "/docs/notes⁄today.md");
    await hoverClick(page, moved, "[aria-label='Delete notes/today.md']");
    await page.click(moved + " >> text=trash?");
    await page.waitForSelector(moved, { state: "detached" });
    check(
      JSON.stringify(await sent(page, "fs/delete")) === JSON.stringify([{ path: LIB + "/docs/notes⁄today.md" }]),
      "delete goes to the Trash through fs/delete",
    );
    await shot(page, "tree-operations");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("menus close on Escape and outside presses; the sort choice is stored and applied", async () => {
    const { page, errors } = await openWorkspace(`
      window.__FAKE__.vault.add("${LIB}/alpha.md", "file", 1, 1);
      window.__FAKE__.vault.add("${LIB}/zulu.md", "file", 2, 99);`);
    const names = () =>
      page.$$eval(".vq-library .vq-tree-row", (rows) => rows.map((r) => r.querySelector(".vq-tree-name").textContent));
    check(JSON.stringify(await names()) === '["docs","alpha.md","notes.md","zulu.md"]', "by name: " + (await names()));
    await page.click("[aria-label='Sort files']");
    await page.waitForSelector(".vq-menu [aria-checked=true] >> text=Name (A–Z)");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".vq-menu", { state: "detached" });
    await page.click("[aria-label='Sort files']");
    await page.mouse.click(700, 400);
    await page.waitForSelector(".vq-menu", { state: "detached" });
    await page.click("[aria-label='Sort files']");
    await page.click(".vq-menu >> text=Last modified (newest)");
    await page.waitForFunction(() => localStorage.getItem("tavolen.vq.fileTreeSort") === "modified-desc");
    check(
      JSON.stringify(await names()) === '["docs","zulu.md","notes.md","alpha.md"]',
      "by last modified, folders first: " + (await names()),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("tree: a change in a folder never opened costs no request; a shown folder reloads", async () => {
    const { page, errors } = await openWorkspace();
    const trees = async () => (await sent(page, "fs/tree")).map((p) => p.path);
    const before = (await trees()).length;
    await notify(page, "fs/changed", { path: LIB + "/docs/inside.md" });
    await notify(page, "fs/changed", { path: LIB + "/fresh.md" });
    await page.evaluate((p) => window.__FAKE__.vault.add(p), LIB + "/fresh.md");
    await notify(page, "fs/changed", { path: LIB + "/fresh.md" });
    await page.waitForSelector(row(LIB + "/fresh.md"));
    const after = (await trees()).slice(before);
    check(!after.includes(LIB + "/docs"), "the unopened folder was not listed: " + after);
    check(after.includes(LIB), "the Library root reloaded");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a long folder draws the rows near the view and the others as it scrolls", async () => {
    const { page, errors } = await openWorkspace(
      `
      for (let i = 0; i < 1000; i++) window.__FAKE__.vault.add("${LIB}/bulk-" + String(i).padStart(4, "0") + ".md", "file", i, i);`,
      LIB + "/bulk-0000.md",
    );
    const drawn = await page.$$eval(".vq-library .vq-tree-row", (rows) => rows.length);
    check(drawn < 200, `only rows near the view are drawn (${drawn})`);
    await page.$eval("[data-sidebar=spaces]", (s) => (s.scrollTop = s.scrollHeight));
    await page.waitForSelector(row(LIB + "/notes.md"));
    await page.waitForSelector(row(LIB + "/bulk-0999.md"));
    check((await page.$(row(LIB + "/bulk-0000.md"))) === null, "rows scrolled away are dropped");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("projects: create, rename, archive without candidates, restore and delete", async () => {
    const { page, errors } = await openWorkspace();
    await page.click("[aria-label='New project']");
    await page.fill("input[placeholder='project name']", "  Site  ");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".vq-project[data-project=site] [aria-expanded=true]");
    check(JSON.stringify((await sent(page, "projects/create"))[0]) === '{"space":"work","name":"Site"}', "create");
    await hoverClick(page, ".vq-project[data-project=site] .vq-project__row", "[aria-label='Actions for Site']");
    await page.click(".vq-menu >> text=Rename");
    await page.fill(".vq-project[data-project=site] input", "Website");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".vq-project[data-project=site] >> text=Website");
    await hoverClick(page, ".vq-project[data-project=site] .vq-project__row", "[aria-label='Actions for Website']");
    await page.click(".vq-menu >> text=Archive");
    await page.waitForSelector(".vq-archived__row[data-project=site]");
    check(
      JSON.stringify(await sent(page, "projects/archive")) === '[{"space":"work","slug":"site"}]',
      "archived at once without a dialog",
    );
    await page.click(".vq-archived__row[data-project=site] [title='Restore project']");
    await page.waitForSelector(".vq-project[data-project=site]");
    // delete from the menu: two steps, the menu stays open between them
    await hoverClick(page, ".vq-project[data-project=site] .vq-project__row", "[aria-label='Actions for Website']");
    await page.click(".vq-menu >> text=Delete to Trash");
    await page.click(".vq-menu >> text=Confirm delete");
    await page.waitForSelector(".vq-project[data-project=site]", { state: "detached" });
    check(JSON.stringify(await sent(page, "projects/delete")) === '[{"space":"work","slug":"site"}]', "deleted");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  for (const [choice, kept, expectPromote, expectStatus] of [
    ["Skip & Archive", [], null, null],
    ["Keep & Archive", ["brief.md"], ["brief.md"], "Moved 1 item to Library."],
    [
      "Keep & Archive",
      ["brief.md", "notes.md"],
      ["brief.md", "notes.md"],
      "Kept 1 of 2 — notes.md (exists) couldn't move; project still active.",
    ],
  ])
    test(`archiving with candidates: ${choice} keeping ${JSON.stringify(kept)}`, async () => {
      const { page, errors } = await openWorkspace(`
        const v = window.__FAKE__.vault;
        v.add("/vault/spaces/work/projects/launch/notes.md");
        v.candidates.set("launch", [
          { path: "brief.md", kind: "file", size: 1536 },
          { path: "notes.md", kind: "file", size: 20 },
          { path: "assets", kind: "dir", size: 3145728 },
        ]);`);
      await hoverClick(page, ".vq-project[data-project=launch] .vq-project__row", "[aria-label='Actions for Launch']");
      await page.click(".vq-menu >> text=Archive");
      await page.waitForSelector("[role=dialog] >> text=Archive “Launch”");
      check((await page.textContent("[role=dialog]")).includes("Folder · 3 MB"), "folder sizes");
      check(await page.isDisabled("text=Keep & Archive"), "Keep & Archive waits for a tick");
      await shot(page, "archive-dialog");
      for (const p of kept) await page.click(`[aria-label='Keep ${p}']`);
      await page.click("[role=dialog] >> text=" + choice);
      await page.waitForSelector("[role=dialog]", { state: "detached" });
      if (expectStatus) await page.waitForSelector(`.vq-space-card__status >> text=${expectStatus}`);
      const promotes = await sent(page, "projects/promote");
      check(
        JSON.stringify(promotes.map((p) => p.paths)) === JSON.stringify(expectPromote ? [expectPromote] : []),
        "promote: " + JSON.stringify(promotes),
      );
      const archived = !expectStatus || !expectStatus.includes("still active");
      if (archived) await page.waitForSelector(".vq-archived__row[data-project=launch]");
      check(
        (await sent(page, "projects/archive")).length === (archived ? 1 : 0),
        "archive sent only when all kept moved",
      );
      if (kept.length === 1) await page.waitForSelector(row(LIB + "/brief.md"));
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  for (const [taken, status] of [
    [false, 'Moved "notes.md" to Garden Library.'],
    [true, 'Couldn\'t move "notes.md" — that name already exists in Garden.'],
  ])
    test(`a Library file dragged onto another space (${taken ? "name taken" : "name free"})`, async () => {
      const { page, errors } = await openWorkspace(
        taken ? `window.__FAKE__.vault.add("/vault/spaces/garden/library/notes.md");` : "",
      );
      await page.dragAndDrop(row(LIB + "/notes.md"), ".vq-space-button[data-slug=garden]");
      await page.waitForSelector(`.vq-space-card__status >> text=${status}`);
      const moves = await sent(page, "fs/move");
      check(
        JSON.stringify(moves) ===
          JSON.stringify(taken ? [] : [{ from: LIB + "/notes.md", to: "/vault/spaces/garden/library/notes.md" }]),
        "moves: " + JSON.stringify(moves),
      );
      check(
        JSON.stringify(await sent(page, "fs/stat")) ===
          JSON.stringify([{ path: "/vault/spaces/garden/library/notes.md" }]),
        "the name is checked first",
      );
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("a failed switch shows its banner until dismissed, and the space stays as it was", async () => {
    const { page, errors } = await openWorkspace(
      `window.__FAKE__.fail("spaces/activate", "rpc error -32603: space garden is archived");`,
    );
    await page.click(".vq-space-button[data-slug=garden]");
    await page.waitForSelector(".vq-switch-error >> text=That space is archived — restore it before switching in.");
    await page.waitForSelector(".vq-space-card[data-slug=work]");
    await shot(page, "switch-error");
    await page.click(".vq-switch-error");
    await page.waitForSelector(".vq-switch-error", { state: "detached" });
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  for (const [stored, sidebar] of [
    ["false", "vault"],
    ["0", "spaces"],
  ])
    test(`the stored sidebar flag ${stored} shows the ${sidebar} sidebar`, async () => {
      const { page, errors } = await openPage(
        vault(`localStorage.setItem("tavolen.spacesSidebar", "${stored}");
        window.__FAKE__.vault.add("/vault/readme.md");`),
      );
      await page.click(".vq-home__space[data-slug=work]");
      await page.waitForSelector(`[data-sidebar=${sidebar}]`);
      if (sidebar === "vault") {
        await page.waitForSelector("[data-sidebar=vault] " + row("/vault/readme.md"));
        check((await page.$(row("/vault/spaces"))) === null, "the vault tree hides the spaces folder");
        await shot(page, "vault-sidebar");
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });
}
