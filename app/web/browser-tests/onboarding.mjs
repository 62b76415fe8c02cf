// Browser tests of the first-run onboarding page and the vault's import
// dialog, against the fake bridge.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const placesFake = await readFile(path.join(here, "placesFake.js"), "utf8");

// A fresh vault: onboarding not done, no spaces; `extra` runs after, in the page.
export const freshVault = (extra = "") => `
  {
    const F = window.__FAKE__;
    const settings = { theme: null, onboarding_done: null };
    F.settings = settings;
    F.set("config/get", (p) => ({ key: p.key, value: p.key in settings ? settings[p.key] : null }));
    F.set("config/set", (p) => { settings[p.key] = p.value; return null; });
    F.set("spaces/list", { items: [] });
    F.set("cmd:onboarding_detect_git_repos", []);
  }
  ${extra}`;

const imported = (paths, skippedItems = []) => ({
  imported: paths.map((p) => "/vault/" + p.split("/").pop()),
  importedItems: paths.map((p) => ({ path: "/vault/" + p.split("/").pop(), sourcePath: p })),
  skipped: skippedItems.length,
  skippedItems,
});

export function registerOnboardingTests({ test, openPage, check, requests, shot }) {
  const calls = (page) => page.evaluate(() => window.__FAKE__.calls);
  const commands = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
  const held = (page, key, count) => page.waitForFunction(([k, n]) => window.__FAKE__.held(k) === n, [key, count]);
  const openComputer = async (page) => {
    await page.click(".vq-option-card:has-text('Import from computer')");
    await page.waitForSelector("[role=dialog][aria-label='Import from computer']");
  };

  test("onboarding shows unless onboarding_done is exactly the text true", async () => {
    for (const [value, shown] of [
      [null, true],
      ["false", true],
      [true, true],
      ["TRUE", true],
      [" true", true],
      ["true", false],
      ["fails", false],
    ]) {
      const setup =
        value === "fails"
          ? freshVault(`window.__FAKE__.fail("config/get", "rpc error -32603: config unreadable");`)
          : freshVault(`window.__FAKE__.settings.onboarding_done = ${JSON.stringify(value)};`);
      const { page, errors } = await openPage(setup);
      if (shown) {
        await page.waitForSelector(".vq-onboarding >> text=Let me dive in and learn about you");
        check((await page.$(".vq-titlebar")) === null, `with ${JSON.stringify(value)} the workspace is replaced`);
      } else {
        await page.waitForSelector("text=This is the start of your conversation with Tavolen.");
        check((await page.$(".vq-onboarding")) === null, `with ${JSON.stringify(value)} onboarding stays hidden`);
      }
      check(errors.length === 0, "console errors: " + errors.join("; "));
      await page.context().close();
    }
  });

  test("the page offers three cards, Notion disabled and Drive recommended", async () => {
    const { page, errors } = await openPage(freshVault(), { waitFor: ".vq-onboarding" });
    const cards = await page.$$eval(".vq-option-card", (els) =>
      els.map((e) => ({
        title: e.querySelector(".vq-option-card__title").textContent,
        disabled: e.disabled,
        recommended: e.classList.contains("vq-option-card--recommended"),
        description: e.querySelector(".vq-option-card__description").textContent,
      })),
    );
    check(
      JSON.stringify(cards.map((c) => [c.title, c.disabled, c.recommended])) ===
        JSON.stringify([
          ["Import from Google Drive", false, true],
          ["Import from computer", false, false],
          ["Import from Notion", true, false],
        ]),
      "cards: " + JSON.stringify(cards),
    );
    check(cards[1].description === "Choose files, folders, or Git repos from your computer.", cards[1].description);
    await page.click(".vq-option-card:has-text('Import from Notion')", { force: true });
    check((await page.$("[role=dialog]")) === null, "the Notion card opens nothing");
    await shot(page, "onboarding-page");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a pick of a repository and two files links one and copies two", async () => {
    const picked = ["/home/ada/code/app", "/home/ada/notes.md", "/home/ada/todo.txt"];
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.set("cmd:onboarding_pick_items", ${JSON.stringify(picked)});
        F.set("cmd:onboarding_detect_git_repos", ["/home/ada/code/app"]);
        F.set("cmd:onboarding_import_paths", ${JSON.stringify(imported(picked.slice(1)))});
        F.set("spaces/import", { slug: "app" });`),
      { waitFor: ".vq-onboarding" },
    );
    await openComputer(page);
    check(
      (await page.textContent("[role=dialog]")).includes("Folders stay grouped. Hidden files are skipped and listed."),
      "the drop area's Linux text",
    );
    await page.click("text=Choose files or folders");
    await page.waitForSelector(".vq-import-review__others >> text=todo.txt");
    await page.click("button:has-text('Import 3 files')");
    await page.waitForSelector(".vq-import-alert--success >> text=Imported 2 files. Linked 1 Git repo.");
    await page.waitForSelector("text=Linked Git repo · …/ada/code/app");
    const order = (await calls(page))
      .map((c) => (c.cmd === "client_send_request" ? c.args.method : c.cmd))
      .filter((m) => /onboarding_(detect|import)|spaces\/import/.test(m));
    check(
      JSON.stringify(order) ===
        JSON.stringify(["onboarding_detect_git_repos", "onboarding_import_paths", "spaces/import"]),
      "detect, copy, then link: " + JSON.stringify(order),
    );
    const [copy] = await commands(page, "onboarding_import_paths");
    check(
      JSON.stringify(copy.paths) === JSON.stringify(picked.slice(1)),
      "copies only the files: " + JSON.stringify(copy),
    );
    const link = (await requests(page)).find((r) => r.method === "spaces/import");
    check(link.params.path === "/home/ada/code/app", "links the repository");
    await shot(page, "onboarding-import-result");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a review reads CSV previews in parallel; a failed one is listed with the other files", async () => {
    const picked = ["/d/a.csv", "/d/B.CSV", "/d/broken.csv", "/d/readme.md"];
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.set("cmd:onboarding_pick_items", ${JSON.stringify(picked)});
        F.hold("cmd:onboarding_read_text_preview");
        F.set("cmd:onboarding_import_paths", ${JSON.stringify(imported(picked))});`),
      { waitFor: ".vq-onboarding" },
    );
    await openComputer(page);
    await page.click("text=Choose files or folders");
    await page.waitForSelector("text=Reading preview…");
    // All three are asked for before any answers.
    await held(page, "cmd:onboarding_read_text_preview", 3);
    const reads = await commands(page, "onboarding_read_text_preview");
    check(
      reads.every((r) => r.maxBytes === 256000) &&
        reads.map((r) => r.path).join() === "/d/a.csv,/d/B.CSV,/d/broken.csv",
      "reads: " + JSON.stringify(reads),
    );
    check(await page.isDisabled("button:has-text('Import 4 files')"), "import waits for the previews");
    await page.evaluate(() => {
      const F = window.__FAKE__;
      F.release("cmd:onboarding_read_text_preview", "name,amount\nrent,900\nfood,300\n");
      F.release("cmd:onboarding_read_text_preview", "city\nRome\n");
      F.reject("cmd:onboarding_read_text_preview", "could not read /d/broken.csv");
    });
    await page.waitForSelector("text=Reading preview…", { state: "detached" });
    const captions = await page.$$eval(".vq-import-review__name", (els) => els.map((e) => e.textContent));
    check(JSON.stringify(captions) === JSON.stringify(["a.csv", "B.CSV"]), "previews: " + JSON.stringify(captions));
    const headers = await page.$$eval(".vq-import-review__csv th", (els) => els.map((e) => e.textContent));
    check(headers.join() === "name,amount,city", "headers: " + headers.join());
    const others = await page.$$eval(".vq-import-review__others li", (els) => els.map((e) => e.textContent));
    check(others.join() === "broken.csv,readme.md", "other files: " + others.join());
    await shot(page, "onboarding-review");
    await page.click("button:has-text('Import 4 files')");
    await page.waitForSelector("text=Imported 4 files.");
    const [copy] = await commands(page, "onboarding_import_paths");
    check(copy.paths.includes("/d/broken.csv"), "the unreadable CSV is still imported");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a review cancelled while reading drops its previews; the newer pick shows alone", async () => {
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.set("cmd:onboarding_pick_items", ["/d/old.csv"]);
        F.hold("cmd:onboarding_read_text_preview");`),
      { waitFor: ".vq-onboarding" },
    );
    await openComputer(page);
    await page.click("text=Choose files or folders");
    await held(page, "cmd:onboarding_read_text_preview", 1);
    await page.click("[role=dialog] button:has-text('Cancel')");
    await page.evaluate(() => window.__FAKE__.set("cmd:onboarding_pick_items", ["/d/new.csv"]));
    await page.click("text=Choose files or folders");
    await held(page, "cmd:onboarding_read_text_preview", 2);
    await page.evaluate(() => window.__FAKE__.release("cmd:onboarding_read_text_preview", "old\n1\n"));
    // The outdated pass changes nothing: the newer one is still reading.
    await page.waitForSelector("text=Reading preview…");
    check((await page.$(".vq-import-review__csv")) === null, "the cancelled pick's preview is dropped");
    await page.evaluate(() => window.__FAKE__.release("cmd:onboarding_read_text_preview", "new\n2\n"));
    await page.waitForSelector(".vq-import-review__csv th >> text=new");
    const captions = await page.$$eval(".vq-import-review__name", (els) => els.map((e) => e.textContent));
    check(captions.join() === "new.csv", "only the newer pick: " + captions.join());
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("15 imported files show 12 rows and + 3 more; a removal goes to fs/delete, its failure shows", async () => {
    const picked = Array.from({ length: 15 }, (_, i) => "/d/file" + (i + 1) + ".md");
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.set("cmd:onboarding_pick_items", ${JSON.stringify(picked)});
        F.set("cmd:onboarding_import_paths", ${JSON.stringify(imported(picked))});
        F.hold("fs/delete");`),
      { waitFor: ".vq-onboarding" },
    );
    await openComputer(page);
    await page.click("text=Choose files or folders");
    await page.click("button:has-text('Import 15 files')");
    await page.waitForSelector("text=Imported 15 files.");
    const rows = async () =>
      page.$$eval("[aria-label='Imported files'] li", (els) => els.map((e) => e.textContent.replace("×", "")));
    let shown = await rows();
    check(shown.length === 13 && shown[0] === "/d/file1.md" && shown[12] === "+ 3 more", "rows: " + shown.join("|"));
    await page.click("[aria-label='Remove /d/file1.md from vault']");
    await held(page, "fs/delete", 1);
    check(
      await page.$$eval("[aria-label='Imported files'] button", (els) => els.every((b) => b.disabled)),
      "every remove button waits for the removal",
    );
    await page.evaluate(() => window.__FAKE__.release("fs/delete", null));
    await page.waitForSelector("text=Imported 14 files.");
    shown = await rows();
    check(shown[0] === "/d/file2.md" && shown[12] === "+ 2 more", "after removal: " + shown.join("|"));
    const deleted = (await requests(page)).filter((r) => r.method === "fs/delete").map((r) => r.params.path);
    check(deleted.join() === "/vault/file1.md", "deletes the vault copy: " + deleted.join());
    await page.click("[aria-label='Remove /d/file2.md from vault']");
    await page.evaluate(() => window.__FAKE__.reject("fs/delete", "rpc error -32603: trash unavailable"));
    await page.waitForSelector(".vq-import-alert--error >> text=rpc error -32603: trash unavailable");
    check((await rows())[0] === "/d/file2.md", "a failed removal keeps the row");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the Drive dialog warns of the missing client; a forced run stops before any command", async () => {
    const { page, errors } = await openPage(freshVault(), { waitFor: ".vq-onboarding" });
    await page.click(".vq-option-card:has-text('Import from Google Drive')");
    await page.waitForSelector(
      "[role=dialog] >> text=This app build is missing Google OAuth config. Add the client id and client secret before building the package.",
    );
    check(await page.isDisabled("[role=dialog] button:has-text('Import from Google Drive')"), "Drive button disabled");
    await shot(page, "onboarding-drive");
    await page.click("[role=dialog] button:has-text('Close')");
    await page.waitForSelector("[role=dialog]", { state: "detached" });
    // With an id but no secret the run starts and stops with the check's text.
    await page.evaluate(() => (window.__FAKE__.settings["onboarding.googleClientId"] = "client-1"));
    await page.context().close();
    const second = await openPage(freshVault(`window.__FAKE__.settings["onboarding.googleClientId"] = "client-1";`), {
      waitFor: ".vq-onboarding",
    });
    await second.page.click(".vq-option-card:has-text('Import from Google Drive')");
    await second.page.click("[role=dialog] button:has-text('Import from Google Drive')");
    await second.page.waitForSelector(
      ".vq-import-alert--error >> text=Error: Missing Google OAuth client secret in the app build.",
    );
    check((await commands(second.page, "onboarding_google_pick_files")).length === 0, "no Drive command was sent");
    check(errors.length + second.errors.length === 0, "console errors: " + errors.concat(second.errors).join("; "));
  });

  test("a configured Drive run picks, imports and lists the imported items; the secret is never shown", async () => {
    const files = [
      {
        id: "d1",
        name: "Plan",
        mimeType: "application/vnd.google-apps.document",
        modifiedTime: "2026-03-01T10:00:00Z",
      },
      { id: "d2", name: "Budget", mimeType: "application/vnd.google-apps.spreadsheet" },
    ];
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.settings["onboarding.googleClientId"] = "client-1";
        F.settings["onboarding.googleClientSecret"] = "s3cr3t-value";
        F.set("cmd:onboarding_google_pick_files", { files: ${JSON.stringify(files)}, accessToken: "tok" });
        F.hold("cmd:onboarding_import_google_files");`),
      { waitFor: ".vq-onboarding" },
    );
    await page.click(".vq-option-card:has-text('Import from Google Drive')");
    await page.click("[role=dialog] button:has-text('Import from Google Drive')");
    await page.waitForSelector("[role=dialog] >> text=Importing…");
    await page.waitForSelector("text=Google Doc · ");
    const [pick] = await commands(page, "onboarding_google_pick_files");
    check(pick.params.clientId === "client-1" && pick.params.clientSecret === "s3cr3t-value", "pick gets both");
    const [load] = await commands(page, "onboarding_import_google_files");
    check(
      JSON.stringify(load) ===
        JSON.stringify({
          accessToken: "tok",
          files: files.map(({ id, name, mimeType }) => ({ id, name, mimeType })),
        }),
      "import gets the reduced files: " + JSON.stringify(load),
    );
    await page.evaluate(() =>
      window.__FAKE__.release("cmd:onboarding_import_google_files", {
        imported: ["/vault/Plan.md", "/vault/Budget.csv"],
        importedItems: [
          { path: "/vault/Plan.md", sourcePath: "Plan" },
          { path: "/vault/Budget.csv", sourcePath: "Budget" },
        ],
        skipped: 0,
        skippedItems: [],
      }),
    );
    await page.waitForSelector(".vq-import-alert--success >> text=Imported 2 files.");
    check(!(await page.textContent("body")).includes("s3cr3t"), "the secret is not on the page");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("a drop starts the review unless it carries no paths or previews are being read", async () => {
    const { page, errors } = await openPage(freshVault(`window.__FAKE__.hold("cmd:onboarding_read_text_preview");`), {
      waitFor: ".vq-onboarding",
    });
    const drop = (paths) => page.evaluate((p) => window.__FAKE__.drop("drop", p), paths);
    // The subscription exists only while the dialog is open.
    check(
      await page.evaluate(() => !window.__FAKE__.listens.some((l) => l.event === "tavolen://file-drop")),
      "no drop subscription before the dialog opens",
    );
    await openComputer(page);
    await page.waitForFunction(() => window.__FAKE__.listens.some((l) => l.event === "tavolen://file-drop"));
    await drop([]);
    check((await page.$(".vq-import-review")) === null, "a drop without paths does nothing");
    await drop(["/d/first.csv"]);
    await held(page, "cmd:onboarding_read_text_preview", 1);
    await drop(["/d/second.md"]);
    await page.evaluate(() => window.__FAKE__.release("cmd:onboarding_read_text_preview", "a\n1\n"));
    await page.waitForSelector("button:has-text('Import 1 file')");
    check((await page.$("text=second.md")) === null, "a drop while previews are read is ignored");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("closing the Drive dialog while it waits drops the run's late answer", async () => {
    const { page, errors } = await openPage(
      freshVault(`
        const F = window.__FAKE__;
        F.settings["onboarding.googleClientId"] = "client-1";
        F.settings["onboarding.googleClientSecret"] = "secret-1";
        F.hold("cmd:onboarding_google_pick_files");`),
      { waitFor: ".vq-onboarding" },
    );
    await page.click(".vq-option-card:has-text('Import from Google Drive')");
    await page.click("[role=dialog] button:has-text('Import from Google Drive')");
    await page.waitForSelector("text=Waiting for Google Picker…");
    await page.click("[role=dialog] button:has-text('Cancel')");
    await page.waitForSelector("[role=dialog]", { state: "detached" });
    await page.evaluate(() =>
      window.__FAKE__.release("cmd:onboarding_google_pick_files", {
        files: [{ id: "late", name: "Late file", mimeType: "application/pdf" }],
        accessToken: "t",
      }),
    );
    await page.click(".vq-option-card:has-text('Import from Google Drive')");
    await page.waitForSelector("[role=dialog] button:has-text('Import from Google Drive')");
    check((await page.$("text=Late file")) === null, "the abandoned run shows nothing");
    check((await commands(page, "onboarding_import_google_files")).length === 0, "nor imports");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("Start empty asks for the first space on an empty vault; Later leaves onboarding", async () => {
    const { page, errors } = await openPage(freshVault(), { waitFor: ".vq-onboarding" });
    await page.click("text=Start empty — let it grow");
    await page.waitForSelector("text=Create your first space");
    const set = (await requests(page)).find((r) => r.method === "config/set");
    check(
      JSON.stringify(set.params) === JSON.stringify({ key: "onboarding_done", value: "true" }),
      "marks onboarding done: " + JSON.stringify(set),
    );
    await page.click("button:has-text('Later')");
    await page.waitForSelector("text=This is the start of your conversation with Tavolen.");
    check((await page.$(".vq-onboarding")) === null, "onboarding is gone");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("with a space already there onboarding ends at once", async () => {
    const { page, errors } = await openPage(
      freshVault(`window.__FAKE__.set("spaces/list", { items: [
        { slug: "old", name: "Old", path: "/vault/Old", status: "archived", active: false },
        { slug: "work", name: "Work", path: "/vault/Work", status: "active", active: true },
      ] });`),
      { waitFor: ".vq-onboarding" },
    );
    await page.click("text=Start empty — let it grow");
    await page.waitForSelector(".vq-onboarding", { state: "detached" });
    check((await page.$("text=Create your first space")) === null, "no first-space step");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("the vault's import dialog merges two imports and removes a file", async () => {
    const { page, errors } = await openPage(
      placesFake +
        `
        {
          const F = window.__FAKE__;
          F.vault.space("work", "Work", { active: true });
          localStorage.setItem("tavolen.spacesSidebar", "false");
          F.set("cmd:onboarding_detect_git_repos", []);
          F.set("cmd:onboarding_pick_items", ["/src/x.md"]);
          F.set("cmd:onboarding_import_paths", ${JSON.stringify(
            imported(["/src/x.md"], [{ path: "/src/.hidden", reason: "hidden file" }]),
          )});
          F.set("fs/delete", null);
        }`,
    );
    await page.click(".vq-home__space[data-slug=work]");
    await page.click("[data-sidebar=vault] button[title='Add to vault']");
    await page.click("[role=menuitem]:has-text('Import')");
    await page.waitForSelector("[role=dialog][aria-label='Import to vault']");
    check(await page.isDisabled("[role=dialog] button:has-text('Import from Google Drive')"), "Drive disabled");
    check(await page.isDisabled("[role=dialog] button:has-text('Notion')"), "Notion disabled");
    await page.click("text=Local files or folders");
    await page.waitForSelector("text=Imported 1 file. Skipped 1.");
    await page.evaluate(() => {
      const F = window.__FAKE__;
      F.set("cmd:onboarding_pick_items", ["/src/x.md", "/src/y.md"]);
      F.set("cmd:onboarding_import_paths", {
        imported: ["/vault/x.md", "/vault/y.md"],
        importedItems: [
          { path: "/vault/x.md", sourcePath: "/src/x.md" },
          { path: "/vault/y.md", sourcePath: "/src/y.md" },
        ],
        skipped: 1,
        skippedItems: [{ path: "/src/.hidden", reason: "hidden file" }],
      });
    });
    await page.click("[role=dialog] button:has-text('Choose files or folders')");
    await page.waitForSelector("text=Imported 2 files. Skipped 1.");
    const rows = await page.$$eval("[aria-label='Imported files'] li", (els) => els.map((e) => e.textContent));
    check(rows.length === 2, "each vault path once: " + rows.join("|"));
    const listsBefore = (await requests(page)).filter((r) => r.method === "spaces/list").length;
    await page.click("[aria-label='Remove /src/y.md from vault']");
    await page.waitForSelector("text=Imported 1 file. Skipped 1.");
    await shot(page, "import-dialog");
    await page.click("[role=dialog] button:has-text('Continue')");
    await page.waitForSelector("[role=dialog]", { state: "detached" });
    await page.waitForFunction(
      (n) => window.__FAKE__.requests().filter((r) => r.method === "spaces/list").length > n,
      listsBefore,
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });
}
