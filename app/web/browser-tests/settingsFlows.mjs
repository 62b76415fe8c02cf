// Browser tests of the API-key prompt, settings, the command palette, quick
// open and the space forms, against the fake bridge.

const MODELS = {
  model: "claude-opus",
  models: [
    { id: "claude-opus", label: "Claude Opus", provider: "anthropic" },
    { id: "claude-haiku", label: "Claude Haiku" },
    { id: "gpt-5", label: "GPT-5", provider: "openai" },
  ],
  thinkMode: "medium",
  thinkModes: [
    { id: "low", label: "Low" },
    { id: "medium", label: "Medium" },
  ],
};

const SPACES = [
  {
    slug: "work",
    name: "Work",
    path: "/vault/Work",
    status: "active",
    active: true,
    icon: "💼",
    theme: null,
    flavors: [],
    goal: "Client projects",
  },
  {
    slug: "home",
    name: "Home",
    path: "/vault/Home",
    status: "active",
    active: false,
    icon: null,
    theme: "night",
    flavors: ["family", "house"],
    goal: null,
  },
  {
    slug: "old",
    name: "Old",
    path: "/vault/Old",
    status: "archived",
    active: false,
    icon: null,
    theme: null,
    flavors: [],
    goal: null,
  },
];

export function registerSettingsFlows({ test, openPage, check, requests, shot }) {
  const calls = (page) => page.evaluate(() => window.__FAKE__.calls);
  const waitRequest = (page, method, count = 1) =>
    page.waitForFunction(
      ([m, n]) => window.__FAKE__.requests().filter((r) => r.method === m).length >= n,
      [method, count],
    );
  const waitCall = (page, cmd) => page.waitForFunction((c) => window.__FAKE__.calls.some((x) => x.cmd === c), cmd);
  const paramsOf = async (page, method) =>
    (await requests(page)).filter((r) => r.method === method).map((r) => JSON.stringify(r.params));
  const clean = (errors) => check(errors.length === 0, "console errors: " + errors.join("; "));
  const unconfigured = `window.__FAKE__.set("auth/status", { providers: { anthropic: { configured: false, source: "none" } }, configured: false });`;

  test("the key prompt at start saves the key, shows a failure and can be skipped", async () => {
    const { page, errors } = await openPage(unconfigured + `window.__FAKE__.hold("auth/setKey");`);
    await page.waitForSelector("role=dialog[name='Add your Anthropic API key']");
    await page.waitForSelector(
      "text=It's stored privately on this computer, and you can change it anytime in Settings.",
    );
    const save = page.locator("button", { hasText: "Save key" });
    check(await save.isDisabled(), "Save is disabled while the field is empty");
    await page.fill("input[type=password]", "  sk-ant-secret  ");
    check((await page.getAttribute("input[type=password]", "autocomplete")) === "off", "no autocompletion");
    await page.press("input[type=password]", "Enter");
    await page.waitForSelector("button:has-text('Saving…'):disabled");
    check(await page.locator("button", { hasText: "Skip for now" }).isDisabled(), "Skip is disabled while saving");
    await page.evaluate(() => window.__FAKE__.reject("auth/setKey", "invalid x-api-key"));
    await page.waitForSelector("text=Couldn't save: invalid x-api-key");
    check(!(await page.locator("button", { hasText: "Skip for now" }).isDisabled()), "buttons come back");
    await page.locator("button", { hasText: "Save key" }).click();
    await page.evaluate(() => window.__FAKE__.release("auth/setKey", { configured: true, source: "file" }));
    await page.waitForSelector("role=dialog[name='Add your Anthropic API key']", { state: "detached" });
    check(
      JSON.stringify(await paramsOf(page, "auth/setKey")) ===
        JSON.stringify(Array(2).fill('{"provider":"anthropic","key":"sk-ant-secret"}')),
      "the trimmed key went to auth/setKey twice: " + (await paramsOf(page, "auth/setKey")),
    );
    check(!(await page.content()).includes("sk-ant-secret"), "the key is nowhere in the page afterwards");
    clean(errors);

    const skipped = await openPage(unconfigured);
    await skipped.page.click("text=Skip for now");
    await skipped.page.waitForSelector("role=dialog", { state: "detached" });
    check((await paramsOf(skipped.page, "auth/setKey")).length === 0, "skipping sends no key");
    const configured = await openPage();
    await waitRequest(configured.page, "auth/status");
    await configured.page.waitForSelector("text=This is the start of your conversation with Tavolen.");
    await configured.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    check((await configured.page.$("role=dialog")) === null, "a configured key asks for nothing");
  });

  async function openSettings(setup = "") {
    const opened = await openPage(
      `window.__FAKE__.set("model/get", ${JSON.stringify(MODELS)});
       window.__FAKE__.set("permissionProfile/list", { profiles: [{ id: "cautious" }, { id: "trusted" }] });
       window.__FAKE__.set("auth/status", { providers: { anthropic: { configured: true, source: "env" }, openai: { configured: false, source: "none" }, gemini: { configured: false, source: "none" } }, configured: true, source: "env" });
       window.__FAKE__.set("cmd:vault_config_get", { current: "/home/ada/Tavolen", envOverride: false, recents: ["/home/ada/Old vault"] });
       window.__FAKE__.set("config/set", null);
       window.__FAKE__.set("identity/set", null);
       ${setup}`,
    );
    const { page } = opened;
    await waitRequest(page, "spaces/list");
    const before = (await calls(page)).length;
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+,");
    await page.waitForSelector("role=dialog[name='Settings']");
    await waitCall(page, "vault_config_get");
    const opening = (await calls(page))
      .slice(before)
      .map((c) => (c.cmd === "client_send_request" ? c.args.method + " " + JSON.stringify(c.args.params) : c.cmd));
    return { ...opened, opening };
  }

  const section = (page, name) => page.click(`nav[aria-label='Settings sections'] >> text=${name}`);

  test("settings read their eight values in order and write each section", async () => {
    const { page, errors, opening } = await openSettings();
    check(
      JSON.stringify(opening) ===
        JSON.stringify([
          "auth/status null",
          'config/get {"key":"theme"}',
          'config/get {"key":"permission_profile"}',
          'config/get {"key":"auto_approve_egress"}',
          "permissionProfile/list null",
          "model/get {}",
          "identity/get null",
          "vault_config_get",
        ]),
      "opening requests: " + JSON.stringify(opening),
    );
    // General
    await page.selectOption("select[aria-label=Theme]", "night");
    await waitRequest(page, "config/set");
    check((await page.getAttribute("html", "data-theme")) === "night", "the theme applies at once");
    check((await page.$("text=Feedback or a bug to report?")) === null, "no feedback address is offered");
    // AI: the environment key is read-only, OpenAI's key saves and is removed
    await section(page, "AI");
    await page.waitForSelector("text=from the environment (dev override). Unset it to manage your key here.");
    check((await page.$$("[data-provider=anthropic] button")).length === 0, "no buttons for an environment key");
    check((await page.$("[data-provider=gemini]")) === null, "Google is not shown without Gemini models");
    await page.waitForSelector("text=Add OpenAI API key in Account above to use the matching models.");
    await page.evaluate(() => window.__FAKE__.set("auth/setKey", { configured: true, source: "file" }));
    await page.fill("input[aria-label='OpenAI API key'], [data-provider=openai] input", "sk-openai");
    await page.click("[data-provider=openai] >> text=Save key");
    await page.waitForSelector("text=Saved on this computer. It applies right away — no restart needed.");
    await page.waitForSelector(
      "text=Your OpenAI API key is saved privately on this computer. Replace it below, or remove it.",
    );
    check((await page.inputValue("[data-provider=openai] input")) === "", "the field is cleared");
    await page.evaluate(() => window.__FAKE__.set("auth/clear", { configured: false, source: "none" }));
    await page.click("[data-provider=openai] >> text=Remove key");
    await page.waitForSelector("text=Removed — the key is no longer on this computer.");
    await page.evaluate((m) => window.__FAKE__.set("model/set", (p) => ({ ...m, ...p })), MODELS);
    const groups = await page.$$eval("select[aria-label=Model] optgroup", (g) => g.map((x) => x.label));
    check(JSON.stringify(groups) === '["Anthropic","OpenAI"]', "models grouped by provider: " + groups);
    await page.selectOption("select[aria-label=Model]", "gpt-5");
    await page.selectOption("select[aria-label=Thinking]", "low");
    // Access
    await section(page, "Access");
    await page.selectOption("select[aria-label=Profile]", "trusted");
    await page.selectOption("select[aria-label='Network access']", "open");
    // Memory
    await section(page, "Memory");
    await page.click("textarea[aria-label=Preferences]");
    await page.click("textarea[aria-label=Identity]");
    await page.fill("textarea[aria-label=Identity]", "name: Ada Lovelace");
    await page.click("textarea[aria-label=Preferences]");
    await page.evaluate(() => {
      window.__FAKE__.set("cmd:vault_config_set", null);
      window.__FAKE__.set("cmd:vault_restart", null);
    });
    await page.click(".vq-settings__recent >> text=Open");
    await waitCall(page, "vault_restart");
    await page.waitForSelector("text=Switching vault — Tavolen will relaunch…");
    // Shortcuts carry Control labels
    await section(page, "Shortcuts");
    await page.waitForSelector(".vq-chip-key >> text=Ctrl+P");
    await page.waitForSelector(".vq-chip-key >> text=Ctrl+Shift+\\");
    await page.waitForSelector("text=A quick reference.");

    const writes = (await requests(page))
      .filter((r) => ["config/set", "auth/setKey", "auth/clear", "model/set", "identity/set"].includes(r.method))
      .map((r) => r.method + " " + JSON.stringify(r.params));
    check(
      JSON.stringify(writes) ===
        JSON.stringify([
          'config/set {"key":"theme","value":"night"}',
          'auth/setKey {"provider":"openai","key":"sk-openai"}',
          'auth/clear {"provider":"openai"}',
          'model/set {"model":"gpt-5"}',
          'model/set {"thinkMode":"low"}',
          'config/set {"key":"permission_profile","value":"trusted"}',
          'config/set {"key":"auto_approve_egress","value":"open"}',
          'identity/set {"slot":"preferences","content":""}',
          'identity/set {"slot":"identity","content":"name: Ada Lovelace"}',
          // leaving the field for the vault's button saves it again, unchanged
          'identity/set {"slot":"preferences","content":""}',
        ]),
      "writes: " + JSON.stringify(writes),
    );
    const vault = (await calls(page)).filter((c) => c.cmd.startsWith("vault_config_set")).map((c) => c.args);
    check(JSON.stringify(vault) === '[{"path":"/home/ada/Old vault"}]', "switched to the recent vault");
    clean(errors);
    await shot(page, "settings");
  });

  test("settings: a vault pinned by $TAVOLEN_VAULT offers no switch, and backups report where they went", async () => {
    const { page, errors } = await openSettings(
      `window.__FAKE__.set("cmd:vault_config_get", { current: "/tmp/pinned", envOverride: true, recents: ["/a"] });
       window.__FAKE__.hold("export/create");`,
    );
    await section(page, "Memory");
    await page.waitForSelector("text=(dev override). Unset it to switch vaults here.");
    check((await page.$("text=Change vault…")) === null && (await page.$("text=Recent vaults")) === null, "no switch");
    check((await page.inputValue("input[readonly]")) === "/tmp/pinned", "the current vault is shown");
    await section(page, "Backup");
    await page.click("text=Download .tar.gz");
    await page.waitForSelector("text=Exporting…");
    await page.evaluate(() => window.__FAKE__.release("export/create", { dest: "/home/ada/Tavolen-backup.tar.gz" }));
    await page.waitForSelector("text=Exported to /home/ada/Tavolen-backup.tar.gz");
    await page.evaluate(() => window.__FAKE__.fail("export/create", "disk full"));
    await page.click("text=Download .tar.gz");
    await page.waitForSelector("text=Export failed: disk full");
    check(
      JSON.stringify(await paramsOf(page, "export/create")) ===
        JSON.stringify(Array(2).fill('{"vaultOnly":false,"format":"archive"}')),
      "export/create params",
    );
    clean(errors);
  });

  // A palette with recall off: commands and past messages.
  test("the palette ranks commands, searches messages and jumps the stream to a hit", async () => {
    const history = `
      const entries = [];
      for (let i = 1; i <= 200; i++) entries.push({ seq: i, ts: Date.now() - (200 - i) * 60000, kind: i % 2 ? "user_turn" : "assistant_turn", threadId: "T", turnIndex: i, content: "Message " + i });
      window.__FAKE__.history(entries);
      localStorage.setItem("tavolen.recallAnswers", "false");
      window.__FAKE__.set("search/messages", (p) => ({ results: p.query.trim() === "budget" ? [
        { threadId: "T", turnIndex: 120, snippet: "the   budget\\n plan", createdAt: Date.now() - 7200000, threadTitle: "Planning" },
        { threadId: "Gone", turnIndex: 3, snippet: "old budget", createdAt: null, threadTitle: "" },
      ] : [] }));`;
    const { page, errors } = await openPage(history);
    await page.waitForSelector("#stream-entry-200");
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+k");
    await page.waitForSelector("input[aria-label='Command palette search']");
    await page.fill("input[aria-label='Command palette search']", "set");
    const first = await page.textContent(".vq-palette__item.is-selected");
    check(first === "Open settings", "Open settings ranks first for 'set', got " + first);
    await page.fill("input[aria-label='Command palette search']", "budget");
    await page.waitForSelector("text=In conversations");
    // two characters: the hits go at once and nothing is searched
    await page.fill("input[aria-label='Command palette search']", "bu");
    await page.waitForSelector("text=In conversations", { state: "detached" });
    await page.fill("input[aria-label='Command palette search']", "budget");
    await page.waitForFunction(
      () => window.__FAKE__.requests().filter((r) => r.params?.query === "budget").length >= 2,
    );
    await page.waitForSelector("text=In conversations");
    await page.waitForSelector(".vq-palette__hit >> text=the budget plan");
    await page.waitForSelector("text=Planning · 2h ago");
    await page.waitForSelector("text=Untitled thread");
    const searched = (await requests(page))
      .filter((r) => r.method === "search/messages" && r.params.query !== "set")
      .map((r) => r.params);
    // "set" is searched only when its pause ran out before the next keystroke
    check(
      JSON.stringify(searched) ===
        JSON.stringify([
          { query: "budget", limit: 8 },
          { query: "budget", limit: 8 },
        ]),
      "searched after each pause, never two characters: " + JSON.stringify(searched),
    );
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await page.waitForSelector("role=dialog", { state: "detached" });
    // entry 120 is on an older page: it is read, scrolled to and highlighted
    // The entry is marked as landed first and scrolled to two frames later.
    await page.waitForSelector("#stream-entry-120.stream__entry--landed");
    const visible = await page
      .waitForFunction(
        () => {
          const list = document.querySelector(".chat__messages").getBoundingClientRect();
          const row = document.getElementById("stream-entry-120").getBoundingClientRect();
          return row.top >= list.top && row.bottom <= list.bottom;
        },
        null,
        { timeout: 10000 },
      )
      .then(
        () => true,
        () => false,
      );
    check(visible, "the hit is scrolled into view");
    clean(errors);
    await shot(page, "palette-jump");
  });

  test("palette recall drops stale answers, shows a failed fact edit and opens a source", async () => {
    const answer = (title, facts) => ({
      kind: "answer",
      title,
      summary: "What was decided\nabout " + title,
      lastActiveTs: Date.now() - 3 * 3600000,
      summaryTs: null,
      facts,
      sources: [{ seq: 5, ts: Date.now() - 60000, threadTitle: " Kickoff " }],
      fallbackHits: [
        { threadId: "T", turnIndex: 4, snippet: "hit", createdAt: null, threadTitle: "T" },
        { threadId: "T", turnIndex: 4, snippet: "hit again", createdAt: null, threadTitle: "T" },
      ],
    });
    const { page, errors } = await openPage(`
      const entries = [];
      for (let i = 1; i <= 10; i++) entries.push({ seq: i, ts: Date.now(), kind: i % 2 ? "user_turn" : "assistant_turn", threadId: "T", turnIndex: i, content: "Message " + i });
      window.__FAKE__.history(entries);
      window.__FAKE__.hold("recall/query");`);
    await page.waitForSelector("#stream-entry-10");
    await page.click(".vq-launcher");
    const input = "input[aria-label='Command palette search']";
    await page.fill(input, "launch");
    await page.waitForSelector("text=remembering…");
    await waitRequest(page, "recall/query", 1);
    await page.fill(input, "launch plan");
    await waitRequest(page, "recall/query", 2);
    // the older query's answer arrives last but one: it is dropped
    await page.evaluate((a) => window.__FAKE__.release("recall/query", a), answer("Old", []));
    await page.evaluate(
      (a) => window.__FAKE__.release("recall/query", a),
      answer("Launch", [{ id: 7, kind: "decision", text: "Ship in May" }]),
    );
    await page.waitForSelector(".vq-palette__answer-title >> text=Launch");
    check((await page.$("text=Old")) === null, "the stale answer never shows");
    await page.waitForSelector("text=last discussed 3h ago");
    check((await page.$$(".vq-palette__hit")).length === 1, "equal fallback hits show once");
    check((await page.$("text=remembering…")) === null, "the indicator stops");
    // a fact edit answered with ok false restores the text and asks again
    await page.evaluate(() => window.__FAKE__.set("recall/factEdit", { ok: false }));
    await page.click(".vq-palette__fact >> text=Ship in May");
    await page.fill("input[aria-label=Fact]", "Ship in June");
    await page.press("input[aria-label=Fact]", "Enter");
    await page.waitForSelector("text=couldn't save — it may have changed");
    await waitRequest(page, "recall/query", 3);
    check(
      (await paramsOf(page, "recall/factEdit"))[0] === '{"factId":7,"text":"Ship in June"}',
      "the edit was sent: " + (await paramsOf(page, "recall/factEdit")),
    );
    await page.waitForSelector(".vq-palette__fact >> text=Ship in May");
    await page.evaluate(
      (a) => window.__FAKE__.release("recall/query", a),
      answer("Launch", [{ id: 7, kind: "decision", text: "Ship in May" }]),
    );
    await page.click("text=from Kickoff · 1m ago");
    await page.waitForSelector("role=dialog", { state: "detached" });
    await page.waitForSelector("#stream-entry-5.stream__entry--landed");
    clean(errors);
  });

  test("quick open indexes the active space, skips hidden and build folders and opens a file", async () => {
    const tree = {
      "/vault/Work": [
        ["notes", "dir"],
        ["record.md", "file"],
        [".git", "dir"],
        ["node_modules", "dir"],
        ["state.json", "file"],
      ],
      "/vault/Work/notes": [["ordering.md", "file"]],
      "/vault/Work/.git": [["config", "file"]],
      "/vault/Work/node_modules": [["ord.js", "file"]],
    };
    const { page, errors } = await openPage(
      `window.__FAKE__.set("spaces/list", { items: ${JSON.stringify(SPACES)} });
       const tree = ${JSON.stringify(tree)};
       window.__FAKE__.set("fs/tree", (p) => { if (!tree[p.path]) throw new Error("missing"); return { entries: tree[p.path].map(([name, kind]) => ({ name, kind, path: p.path + "/" + name, hasChildren: kind === "dir" })) }; });`,
    );
    await waitRequest(page, "spaces/list");
    await page.waitForFunction(() => document.documentElement.hasAttribute("data-theme"));
    await page.keyboard.press("Control+p");
    await page.waitForSelector("text=Files in Work");
    await page.waitForSelector(".vq-quickopen__item >> text=ordering.md");
    const all = await page.$$eval(".vq-quickopen__name", (n) => n.map((x) => x.textContent));
    check(JSON.stringify(all) === '["ordering.md","record.md"]', "listed: " + JSON.stringify(all));
    await page.fill("input[aria-label='Quick open files']", "ord");
    await page.waitForFunction(
      () =>
        document.querySelector(".vq-quickopen__item.is-selected .vq-quickopen__name")?.textContent === "ordering.md",
    );
    await page.keyboard.press("Enter");
    await page.waitForSelector("role=dialog", { state: "detached" });
    // The chosen file opens as a tab of the work area.
    await page.waitForSelector('.vq-tab[data-key="editor:/vault/Work/notes/ordering.md"]');
    const walked = (await requests(page)).filter((r) => r.method === "fs/tree").map((r) => r.params.path);
    // Quick open walked the space; the workspace's Library tree loads after it.
    check(
      JSON.stringify(walked.filter((p) => !p.endsWith("/library"))) === '["/vault/Work","/vault/Work/notes"]',
      "walked: " + JSON.stringify(walked),
    );
    clean(errors);
  });

  test("a new space is created with dropped files in request order, and its errors show", async () => {
    const { page, errors } = await openPage(
      `window.__FAKE__.set("spaces/list", { items: ${JSON.stringify(SPACES)} });
       window.__FAKE__.set("spaces/create", { slug: "social" });
       window.__FAKE__.fail("cmd:onboarding_pick_items", "no picker here");`,
    );
    await waitRequest(page, "spaces/list");
    const openNewSpace = async () => {
      await page.click(".vq-launcher");
      await page.fill("input[aria-label='Command palette search']", "new space");
      await page.keyboard.press("Enter");
      await page.waitForSelector("text=A space is a home for one line of work.");
    };
    await openNewSpace();
    await page.fill("input[placeholder='Social Media']", "  Social  ");
    await page.evaluate(() => window.__FAKE__.drop("enter"));
    await page.waitForSelector(".vq-newspace__drop.is-over");
    await page.evaluate(() => window.__FAKE__.drop("drop", ["/home/ada/Posts", "/home/ada/plan.md"]));
    await page.evaluate(() => window.__FAKE__.drop("drop", ["/home/ada/Posts"]));
    await page.waitForSelector("text=Selected files will be copied into the Library");
    check((await page.$$(".vq-newspace__files li")).length === 2, "the same folder is listed once");
    await page.click(".vq-newspace__drop");
    await page.waitForSelector("text=Couldn’t open the picker: no picker here");
    // a copy that fails leaves the form with the import's error
    await page.evaluate(
      (items) => {
        window.__FAKE__.set("spaces/list", { items });
        window.__FAKE__.fail("cmd:onboarding_import_paths_to", "Permission denied (os error 13)");
      },
      [...SPACES, { ...SPACES[1], slug: "social", name: "Social", path: "/vault/Social", active: false }],
    );
    await page.click("text=Create space");
    await page.waitForSelector("text=Couldn’t create the space: Permission denied (os error 13)");
    check(!(await page.locator("button", { hasText: "Create space" }).isDisabled()), "the form is usable again");
    await page.evaluate(
      (items) => {
        window.__FAKE__.set("spaces/list", { items });
        window.__FAKE__.set("cmd:onboarding_import_paths_to", {
          imported: [],
          importedItems: [],
          skipped: 0,
          skippedItems: [],
        });
        window.__FAKE__.set("spaces/activate", { slug: "social", name: "Social" });
      },
      [...SPACES, { ...SPACES[1], slug: "social", name: "Social", path: "/vault/Social", active: false }],
    );
    const before = (await calls(page)).length;
    await page.click("text=Create space");
    await page.waitForSelector(".vq-newspace", { state: "detached" });
    await waitRequest(page, "spaces/activate");
    await waitRequest(page, "spaces/list", 4);
    const order = (await calls(page))
      .slice(before)
      .map((c) =>
        c.cmd === "client_send_request"
          ? c.args.method + " " + JSON.stringify(c.args.params)
          : c.cmd + " " + JSON.stringify(c.args),
      )
      // The workspace's sidebar loads its trees and projects meanwhile.
      .filter(
        (c) =>
          ![
            "stream/",
            "thread/",
            "agent/",
            "fs/tree ",
            "projects/list ",
            "client_subscribe_notifications ",
            // and the work area asks for the browser's tabs and tells the core what is open
            "browser_tabs ",
            "ui_context/set ",
          ].some((prefix) => c.startsWith(prefix)),
      );
    const expected = [
      'spaces/create {"name":"Social"}',
      "spaces/list null",
      'onboarding_import_paths_to {"paths":["/home/ada/Posts","/home/ada/plan.md"],"destination":"/vault/Social/library","layout":"selectedItems"}',
      'spaces/activate {"slug":"social"}',
      "spaces/list null",
    ];
    check(JSON.stringify(order) === JSON.stringify(expected), "order: " + JSON.stringify(order));
    clean(errors);
  });

  test("creating a space whose slug the list lacks fails with its text; Escape waits for a running creation", async () => {
    const { page, errors } = await openPage(
      `window.__FAKE__.set("spaces/list", { items: ${JSON.stringify(SPACES)} });
       window.__FAKE__.set("spaces/create", { slug: "ghost" });`,
    );
    await waitRequest(page, "spaces/list");
    await page.click(".vq-launcher");
    await page.fill("input[aria-label='Command palette search']", "New space");
    await page.keyboard.press("Enter");
    await page.fill("input[placeholder='Social Media']", "Ghost");
    await page.evaluate(() => window.__FAKE__.drop("drop", ["/home/ada/a.txt"]));
    await page.click("text=Create space");
    await page.waitForSelector("text=Couldn’t create the space: The new space could not be found");
    await page.evaluate(() => window.__FAKE__.hold("spaces/create"));
    await page.click("text=Create space");
    await page.waitForSelector("text=Creating…");
    await page.keyboard.press("Escape");
    check((await page.$(".vq-newspace")) !== null, "Escape does not close while creating");
    await page.evaluate(() => window.__FAKE__.reject("spaces/create", "name taken"));
    await page.waitForSelector("text=Couldn’t create the space: name taken");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".vq-newspace", { state: "detached" });
    clean(errors);
  });

  test("the space switcher runs one switch at a time and shows a failed switch", async () => {
    const { page, errors } = await openPage(
      `window.__FAKE__.set("spaces/list", { items: ${JSON.stringify(SPACES)} });
       window.__FAKE__.hold("spaces/activate");`,
    );
    await waitRequest(page, "spaces/list");
    await page.click(".vq-launcher");
    await page.fill("input[aria-label='Command palette search']", "switch space");
    await page.keyboard.press("Enter");
    await page.waitForSelector("role=dialog[name='Switch space']");
    check((await page.$$(".vq-switcher__card")).length === 2, "archived spaces are not offered");
    await page.waitForSelector("[aria-label='Switch to Work (current)']");
    await page.waitForSelector(".vq-switcher__card >> text=family · house");
    await page.click("[aria-label='Switch to Home']");
    check(await page.locator("[aria-label='Switch to Work (current)']").isDisabled(), "other cards are disabled");
    await page.click("[aria-label='Switch to Work (current)']", { force: true }).catch(() => {});
    check((await paramsOf(page, "spaces/activate")).length === 1, "one switch at a time");
    await page.evaluate(() => window.__FAKE__.reject("spaces/activate", "space is archived"));
    await page.waitForSelector("role=alert >> text=That space is archived — restore it before switching in.");
    await page.click("[aria-label='Switch to Home']");
    await page.evaluate(() => window.__FAKE__.release("spaces/activate", { slug: "home", name: "Home" }));
    await page.waitForSelector("role=dialog[name='Switch space']", { state: "detached" });
    check((await page.getAttribute("html", "data-theme")) === "night", "the space's theme applies at once");
    await waitRequest(page, "spaces/list", 2);
    clean(errors);
  });
}
