// Browser tests of the widgets overlay: frames over a layout served by the
// fake core, the patches the user's actions send, data-bound widgets and
// code-mode cells running in their sandbox worker.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { installClock, pauseClock } from "./pausedClock.mjs";

const placesFake = await readFile(path.join(path.dirname(fileURLToPath(import.meta.url)), "placesFake.js"), "utf8");

// Page setup: the fake core answers with a layout whose root holds `widgets`
// (and an answer for every patch and report).
export function layoutSetup(widgets, extra = "") {
  return `
    window.__FAKE__.layout = (children) => window.__FAKE__.set("ui_layout/get", { layout: { root: { id: "root", kind: "app", props: null, children } }, version: 1 });
    window.__FAKE__.layout(${JSON.stringify(widgets)});
    window.__FAKE__.set("ui_layout/patch", { layout: { root: { id: "root", kind: "app" } }, version: 2 });
    window.__FAKE__.set("code_mode/report", null);
    window.__suspends = [];
    for (const name of ["tavolen:webview-suspend", "tavolen:webview-resume"])
      window.addEventListener(name, () => window.__suspends.push(name));
    ${extra}`;
}

const widget = (id, kind, props) => ({ id, kind, ...(props === undefined ? {} : { props }) });

export function registerWidgetTests({ test, check, openPage, requests, notify, shot }) {
  const sent = async (page, method) => (await requests(page)).filter((r) => r.method === method).map((r) => r.params);
  const waitSent = (page, method, count) =>
    page.waitForFunction(
      ([m, n]) => window.__FAKE__.requests().filter((r) => r.method === m).length >= n,
      [method, count],
    );
  const reports = (page) => sent(page, "code_mode/report");
  const frame = (id) => `.vq-frame[data-widget-id="${id}"]`;
  const box = async (page, selector) => (await page.$(selector)).boundingBox();

  test("widgets: an unknown kind shows its notice and an empty section draws nothing", async () => {
    const { page, errors } = await openPage(
      layoutSetup([
        widget("w", "weather"),
        widget("s", "section"),
        widget("c", "counter", { label: "Open", value: 3 }),
      ]),
    );
    await page.waitForSelector(frame("w") + " >> text=Unknown widget:");
    check((await page.textContent(frame("w") + " code")) === "weather", "the notice names the kind in code style");
    const ids = await page.$$eval(".vq-frame", (frames) => frames.map((f) => f.dataset.widgetId));
    check(JSON.stringify(ids) === '["w","c"]', "only the widget nodes float: " + JSON.stringify(ids));
    // Unplaced widgets stack down the chat column, below its header.
    const places = await page.$$eval(".vq-frame", (frames) => frames.map((f) => [f.offsetLeft, f.offsetTop]));
    const chat = await page.evaluate(() => [
      document.querySelector(".vq-chat").getBoundingClientRect().left,
      document.querySelector(".vq-chat__header").getBoundingClientRect().bottom,
    ]);
    check(
      JSON.stringify(places) ===
        JSON.stringify([
          [chat[0] + 16, chat[1] + 16],
          [chat[0] + 16, chat[1] + 116],
        ]),
      "stacked placement over the chat " + JSON.stringify(chat) + ": " + JSON.stringify(places),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "widgets-unknown");
  });

  // Every control of the page outside the widgets layer, as boxes on screen.
  const CONTROLS =
    "button, a[href], input, textarea, select, [role=button], [role=tab], [role=menuitem], [tabindex='0']";
  const controlBoxes = (page, within = "") =>
    page.$$eval(
      CONTROLS.split(", ")
        .map((c) => within + c)
        .join(", "),
      (elements) =>
        elements
          .filter((e) => !e.closest(".vq-widgets-layer"))
          .map((e) => {
            // What shows of the control: its box cut by every ancestor that clips.
            const r = e.getBoundingClientRect();
            const shown = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
            for (let a = e.parentElement; a; a = a.parentElement) {
              if (getComputedStyle(a).overflow === "visible") continue;
              const c = a.getBoundingClientRect();
              shown.left = Math.max(shown.left, c.left);
              shown.top = Math.max(shown.top, c.top);
              shown.right = Math.min(shown.right, c.right);
              shown.bottom = Math.min(shown.bottom, c.bottom);
            }
            const label = e.getAttribute("aria-label") || e.getAttribute("title") || e.textContent.trim().slice(0, 30);
            return { label, ...shown };
          })
          .filter((r) => r.right > r.left && r.bottom > r.top && r.bottom > 0 && r.top < innerHeight),
    );
  const frameBoxes = (page) =>
    page.$$eval(".vq-frame", (frames) =>
      frames.map((f) => {
        const r = f.getBoundingClientRect();
        return { id: f.dataset.widgetId, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }),
    );
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  async function checkNothingCovered(page, what, { within = "", least = 10 } = {}) {
    const controls = await controlBoxes(page, within);
    check(controls.length > least, what + ": the page's controls are found (" + controls.length + ")");
    for (const f of await frameBoxes(page)) {
      const covered = controls.filter((c) => overlaps(f, c)).map((c) => c.label);
      check(covered.length === 0, what + ": widget " + f.id + " covers " + JSON.stringify(covered));
      check(f.bottom <= (await page.evaluate(() => innerHeight)), what + ": widget " + f.id + " is on screen");
    }
  }

  const unplaced = [
    widget("today", "calendar_tile", { start: "today" }),
    widget("open", "counter", { label: "Open tasks", value: 3, trend: "up" }),
    widget("share", "pie", { slices: [1, 2, 3], title: "Share" }),
    widget("ticks", "clock", { format: "time" }),
  ];
  for (const [name, viewport] of [
    ["the usual window", { width: 1280, height: 832 }],
    ["a small window", { width: 1024, height: 640 }],
    ["a large window", { width: 1680, height: 1050 }],
  ])
    test("widgets: unplaced widgets float over the chat and cover no control, in " + name, async () => {
      const { page, errors } = await openPage(layoutSetup(unplaced));
      await page.setViewportSize(viewport);
      await page.waitForSelector(frame("ticks"));
      await page.waitForSelector(".composer__input");
      const chat = await page.$eval(".vq-chat", (c) => c.getBoundingClientRect().left);
      await page.waitForFunction(
        (left) => [...document.querySelectorAll(".vq-frame")].every((f) => f.getBoundingClientRect().left >= left),
        chat,
      );
      await checkNothingCovered(page, name);
      // A widget the model adds lands there too.
      await page.evaluate(
        (widgets) =>
          window.__FAKE__.layout([...widgets, { id: "added", kind: "progress", props: { value: 2, max: 5 } }]),
        unplaced,
      );
      await notify(page, "ui_layout/changed", { version: 2 });
      await page.waitForSelector(frame("added"));
      check((await box(page, frame("added"))).x >= chat, name + ": the added widget floats over the chat");
      await checkNothingCovered(page, name + ", with a widget added");
      check(errors.length === 0, "console errors: " + errors.join("; "));
      await shot(page, "widgets-home-" + viewport.width);
    });

  // Five unplaced widgets, then a turn's approval card at the foot of the
  // chat: the stack stops above the room kept for it.
  const five = [...unplaced, widget("bar", "progress", { label: "Done", value: 2, max: 5 })];
  for (const [name, viewport] of [
    ["a small window", { width: 1024, height: 640 }],
    ["the usual window", { width: 1280, height: 832 }],
  ])
    test("widgets: five unplaced widgets leave an approval card's Approve and Decline free, in " + name, async () => {
      const { page, errors } = await openPage(
        layoutSetup(
          five,
          `window.__FAKE__.set("turn/send", { threadId: "T1", turnId: "turn_1", routing: { kind: "continue", evidence: [] } });`,
        ),
      );
      await page.setViewportSize(viewport);
      await page.waitForSelector(frame("bar"));
      await page.fill(".composer__input", "Write a note");
      await page.click("text=Send");
      await waitSent(page, "turn/send", 1);
      await notify(page, "turn/event", {
        turnId: "turn_1",
        threadId: "T1",
        event: {
          kind: "approvalRequested",
          itemId: "x1",
          toolUseId: "tu_1",
          agentId: "agent:root:T1",
          name: "fs_write",
          input: { path: "/vault/notes/a.md", content: "hi" },
        },
      });
      await page.waitForSelector(".approval-card >> text=Approve");
      await checkNothingCovered(page, name + ", with an approval card");
      check(errors.length === 0, "console errors: " + errors.join("; "));
      await shot(page, "widgets-five-card-" + viewport.width);
    });

  // With the chat folded away the widgets float at the right edge, below the
  // work area's tab bar with its "New tab" and "Split editor" (here beside
  // two open files).
  test("widgets: with the chat collapsed, unplaced widgets leave the work area's tab bar free", async () => {
    const { page, errors } = await openPage(
      placesFake +
        `window.__FAKE__.vault.space("work", "Work", { active: true });
        for (const file of ["notes.md", "plan.md"]) window.__FAKE__.vault.add("/vault/spaces/work/library/" + file);
        localStorage.setItem("tavolen.vq.layout.v1", JSON.stringify({ sidebar: 262, chat: 404, collapsed: false, chatCollapsed: true }));` +
        // A widget of the full default width first, at the top of the stack.
        layoutSetup([five[2], ...five.filter((_, i) => i !== 2)]),
    );
    await page.setViewportSize({ width: 1024, height: 640 });
    await page.click(".vq-home__space[data-slug=work]");
    for (const file of ["notes.md", "plan.md"]) {
      await page.click(`.vq-space-card [data-path="/vault/spaces/work/library/${file}"]`);
      await page.waitForSelector(`.vq-tab[data-key="editor:/vault/spaces/work/library/${file}"]`);
    }
    await page.waitForSelector(".vq-worktabs__split:not([disabled])");
    await page.waitForSelector(frame("bar"));
    // The work area's own content lies under the widgets' column; its tab
    // bar's tabs and buttons must stay free.
    await checkNothingCovered(page, "the chat collapsed", { within: ".vq-worktabs__bar ", least: 1 });
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "widgets-chat-collapsed");
  });

  test("widgets: dragging a widget across the page selects no text", async () => {
    const { page, errors } = await openPage(layoutSetup([widget("c", "counter", { label: "Open", value: 3 })]));
    await page.waitForSelector(frame("c"));
    const greeting = await (await page.waitForSelector("text=This is the start of your conversation")).boundingBox();
    const c = await box(page, frame("c"));
    // From the widget's label, over the chat's text and on to the sidebar.
    await page.mouse.move(c.x + 14, c.y + 14);
    await page.mouse.down();
    await page.mouse.move(greeting.x + greeting.width / 2, greeting.y + greeting.height / 2, { steps: 6 });
    check(
      (await page.evaluate(() => document.getSelection().toString())) === "",
      "nothing is selected while dragging over the chat",
    );
    await page.mouse.move(40, 300, { steps: 8 });
    await page.mouse.up();
    await waitSent(page, "ui_layout/patch", 1);
    check((await page.evaluate(() => document.getSelection().toString())) === "", "nothing is selected after the drag");
    // Selection works again once the drag is over.
    await page.mouse.move(greeting.x + 2, greeting.y + greeting.height / 2);
    await page.mouse.down();
    await page.mouse.move(greeting.x + greeting.width - 2, greeting.y + greeting.height / 2, { steps: 4 });
    await page.mouse.up();
    check(
      (await page.evaluate(() => document.getSelection().toString())).length > 0,
      "the chat's text can be selected after the drag",
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  // A press on a cell's clickable shape is not captured; when it ends off
  // the widget the page must be selectable again all the same.
  for (const [how, end] of [
    ["released off the widget", (page) => page.mouse.up()],
    [
      "ended by the window losing the focus",
      async (page) => {
        await page.evaluate(() => window.dispatchEvent(new Event("blur")));
        await page.mouse.up();
      },
    ],
  ])
    test("widgets: a press on a clickable shape " + how + " leaves text selection working", async () => {
      const code = `api.paint({ ops: [{ op: "rect", x: 0, y: 0, w: 100, h: 50, on_click: "go" }] });`;
      const { page, errors } = await openPage(
        layoutSetup(
          [cell("shape", code)],
          `window.__FAKE__.set("code_mode/get", (p) => ({ cellId: p.cellId, code: "", status: "running", scene: null, error: null }));`,
        ),
      );
      const shape = await (await page.waitForSelector(frame("shape") + ' rect[data-click="go"]')).boundingBox();
      const greeting = await (await page.waitForSelector("text=This is the start of your conversation")).boundingBox();
      // Pressed on the shape; the pointer's first move lands far off the widget.
      await page.mouse.move(shape.x + shape.width / 2, shape.y + shape.height / 2);
      await page.mouse.down();
      await page.mouse.move(40, 300);
      await end(page);
      await page.mouse.move(greeting.x + 2, greeting.y + greeting.height / 2);
      await page.mouse.down();
      await page.mouse.move(greeting.x + greeting.width - 2, greeting.y + greeting.height / 2, { steps: 4 });
      await page.mouse.up();
      check(
        (await page.evaluate(() => document.getSelection().toString())).length > 0,
        "the chat's text can be selected after the press",
      );
      check(
        !(await page.evaluate(() => document.documentElement.classList.contains("vq-dragging-widget"))),
        "the page is no longer marked as dragging",
      );
      check(errors.length === 0, "console errors: " + errors.join("; "));
    });

  test("widgets: no layout answer shows nothing, and the widgets menu is not opened", async () => {
    const { page, errors } = await openPage(layoutSetup([]));
    await waitSent(page, "ui_layout/get", 1);
    await page.evaluate(() => window.dispatchEvent(new Event("tavolen:open-widgets-menu")));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    check((await page.$(".vq-frame, .vq-widgets-menu")) === null, "nothing floats and no menu opens");
    check((await page.evaluate(() => window.__suspends.length)) === 0, "native panes stay visible");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: a drag sends the rounded position, stops at the left edge and first makes absent props", async () => {
    const { page, errors } = await openPage(
      layoutSetup([widget("a", "counter", { _x: 300, _y: 200, value: 1 }), widget("b", "clock")]),
    );
    await page.waitForSelector(frame("a"));
    const a = await box(page, frame("a"));
    await page.mouse.move(a.x + 20, a.y + 20);
    await page.mouse.down();
    await page.mouse.move(a.x + 60.4, a.y + 50.6, { steps: 4 });
    await page.mouse.up();
    await waitSent(page, "ui_layout/patch", 1);
    let patches = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patches[0]) ===
        JSON.stringify({
          reason: "move widget",
          patch: [
            { op: "add", path: "/root/children/0/props/_x", value: 340 },
            { op: "add", path: "/root/children/0/props/_y", value: 231 },
          ],
        }),
      "move patch: " + JSON.stringify(patches[0]),
    );
    // A press without movement sends the position as it is; absent props come first.
    const b = await box(page, frame("b"));
    await page.mouse.move(b.x + 20, b.y + 20);
    await page.mouse.down();
    await page.mouse.up();
    await waitSent(page, "ui_layout/patch", 2);
    patches = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patches[1].patch) ===
        JSON.stringify([
          { op: "add", path: "/root/children/1/props", value: {} },
          { op: "add", path: "/root/children/1/props/_x", value: Math.round(b.x) },
          { op: "add", path: "/root/children/1/props/_y", value: Math.round(b.y) },
        ]),
      "a still press sends the place, with props made first: " + JSON.stringify(patches[1]),
    );
    // Past the left and top edges the frame stops at 0.
    await page.mouse.move(b.x + 20, b.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 3 });
    check((await page.$eval(frame("b"), (f) => [f.style.left, f.style.top].join())) === "0px,0px", "clamped at 0");
    await page.mouse.up();
    await waitSent(page, "ui_layout/patch", 3);
    patches = await sent(page, "ui_layout/patch");
    check(patches[2].patch.at(-2).value === 0 && patches[2].patch.at(-1).value === 0, "sent at 0, 0");
    // The overlay does not move its copy: the document's place shows after a reload.
    await page.evaluate(() =>
      window.__FAKE__.layout([
        { id: "a", kind: "counter", props: { _x: 500, _y: 40, value: 1 } },
        { id: "b", kind: "clock", props: { _x: 0, _y: 0 } },
      ]),
    );
    await notify(page, "ui_layout/changed", { version: 2 });
    await page.waitForFunction(() => document.querySelector('[data-widget-id="a"]')?.style.left === "500px");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: a release ends the drag where it is, even before its last move is drawn", async () => {
    const { page, errors } = await openPage(layoutSetup([widget("a", "counter", { _x: 300, _y: 200, value: 1 })]));
    await page.waitForSelector(frame("a"));
    // Press, move and release in one task: nothing is drawn in between.
    await page.$eval(frame("a"), (f) => {
      const r = f.getBoundingClientRect();
      const at = (type, dx, dy) =>
        f.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            pointerId: 1,
            isPrimary: true,
            pointerType: "mouse",
            button: type === "pointermove" ? -1 : 0,
            clientX: r.x + 20 + dx,
            clientY: r.y + 20 + dy,
          }),
        );
      at("pointerdown", 0, 0);
      at("pointermove", 50, 30);
      at("pointerup", 50, 30);
    });
    await waitSent(page, "ui_layout/patch", 1);
    const [patch] = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patch.patch) ===
        JSON.stringify([
          { op: "add", path: "/root/children/0/props/_x", value: 350 },
          { op: "add", path: "/root/children/0/props/_y", value: 230 },
        ]),
      "moved to the release: " + JSON.stringify(patch),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: a resize stops at 120 × 80 and sends the size", async () => {
    const { page, errors } = await openPage(layoutSetup([widget("p", "pie", { slices: [1, 2, 3], title: "Share" })]));
    await page.waitForSelector(frame("p"));
    const p = await box(page, frame("p"));
    check(Math.round(p.width) === 260 && Math.round(p.height) === 150, "a pie frame starts at 260 × 150");
    await page.hover(frame("p"));
    const grip = await box(page, frame("p") + " .vq-frame__grip");
    await page.mouse.move(grip.x + 9, grip.y + 9);
    await page.mouse.down();
    await page.mouse.move(grip.x - 600, grip.y - 600, { steps: 3 });
    const during = await box(page, frame("p"));
    check(Math.round(during.width) === 120 && Math.round(during.height) === 80, "held at 120 × 80");
    await page.mouse.up();
    await waitSent(page, "ui_layout/patch", 1);
    const [patch] = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patch) ===
        JSON.stringify({
          reason: "resize widget",
          patch: [
            { op: "add", path: "/root/children/0/props/_w", value: 120 },
            { op: "add", path: "/root/children/0/props/_h", value: 80 },
          ],
        }),
      "resize patch: " + JSON.stringify(patch),
    );
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: hide from the frame; reopen and delete from the menu, which holds the suspend counter", async () => {
    const { page, errors } = await openPage(
      layoutSetup([
        widget("a", "counter", { title: "Visits", value: 2 }),
        widget("h", "line_chart", { title: "", _hidden: true }),
        widget("g", "code_mode", { _hidden: true }),
      ]),
    );
    await page.waitForSelector(frame("a"));
    check((await page.$(frame("h"))) === null, "a hidden widget does not float");
    await page.hover(frame("a"));
    await page.click(frame("a") + ' [aria-label="Hide widget"]');
    await waitSent(page, "ui_layout/patch", 1);
    let patches = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patches[0]) ===
        JSON.stringify({
          reason: "close widget",
          patch: [{ op: "add", path: "/root/children/0/props/_hidden", value: true }],
        }),
      "hide patch: " + JSON.stringify(patches[0]),
    );

    await page.evaluate(() => window.dispatchEvent(new Event("tavolen:open-widgets-menu")));
    await page.waitForSelector(".vq-widgets-menu");
    const menu = await box(page, ".vq-widgets-menu");
    check(
      Math.round(menu.y) === 38 && Math.round(1280 - menu.x - menu.width) === 16,
      "anchored 38 from the top, 16 from the right",
    );
    const items = await page.$$eval(".vq-widgets-menu button.vq-menu__item", (b) => b.map((x) => x.textContent));
    check(
      JSON.stringify(items) ===
        JSON.stringify(["Hide widgets (declutter)", "Reopen “line chart”", "Reopen “Custom widget”"]),
      "menu items: " + JSON.stringify(items),
    );
    check(JSON.stringify(await page.evaluate(() => window.__suspends)) === '["tavolen:webview-suspend"]', "suspended");
    await shot(page, "widgets-menu");
    await page.click('[aria-label="Delete Custom widget"]');
    await waitSent(page, "ui_layout/patch", 2);
    check((await page.$(".vq-widgets-menu")) !== null, "delete keeps the menu open");
    await page.click("text=Reopen “line chart”");
    await waitSent(page, "ui_layout/patch", 3);
    check((await page.$(".vq-widgets-menu")) === null, "reopen closes the menu");
    patches = await sent(page, "ui_layout/patch");
    check(
      JSON.stringify(patches.slice(1)) ===
        JSON.stringify([
          { reason: "delete widget", patch: [{ op: "remove", path: "/root/children/2" }] },
          { reason: "reopen widget", patch: [{ op: "add", path: "/root/children/1/props/_hidden", value: false }] },
        ]),
      "delete and reopen patches: " + JSON.stringify(patches.slice(1)),
    );
    check(
      JSON.stringify(await page.evaluate(() => window.__suspends)) ===
        '["tavolen:webview-suspend","tavolen:webview-resume"]',
      "resumed once the menu closed",
    );

    // Hiding all widgets takes every frame away until chosen again.
    await page.evaluate(() => window.dispatchEvent(new Event("tavolen:open-widgets-menu")));
    await page.click("text=Hide widgets (declutter)");
    await page.waitForSelector(frame("a"), { state: "detached" });
    await page.evaluate(() => window.dispatchEvent(new Event("tavolen:open-widgets-menu")));
    await page.click("text=Show widgets");
    await page.waitForSelector(frame("a"));
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: the palette's “Widgets…” command opens the widgets menu", async () => {
    const { page, errors } = await openPage(
      layoutSetup([widget("a", "counter", { title: "Visits", value: 2 }), widget("h", "clock", { _hidden: true })]),
    );
    await page.waitForSelector(frame("a"));
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+k");
    const search = "input[aria-label='Command palette search']";
    await page.waitForSelector(search);
    await page.fill(search, "declutter");
    const first = await page.textContent(".vq-palette__item.is-selected");
    check(first === "Widgets…", "the command is found by its keywords, got " + first);
    await page.keyboard.press("Enter");
    await page.waitForSelector(search, { state: "detached" });
    await page.waitForSelector(".vq-widgets-menu >> text=Reopen “clock”");
    check((await page.evaluate(() => window.__suspends.at(-1))) === "tavolen:webview-suspend", "menu holds the panes");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".vq-widgets-menu", { state: "detached" });
    check((await page.evaluate(() => window.__suspends.at(-1))) === "tavolen:webview-resume", "closed and resumed");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: a data-bound widget reads its series and reads again when it changes", async () => {
    const { page, errors } = await openPage(
      layoutSetup(
        [widget("d", "counter", { label: "Visits", value: 1, data_source: { name: "visits" } })],
        `window.__FAKE__.set("widget_data/read", { rows: [{ ts: 2, payload: { value: 5, trend: "up" } }, { ts: 1, payload: { value: 4 } }] });`,
      ),
    );
    await page.waitForSelector(frame("d") + " >> text=5▲");
    check(
      JSON.stringify((await sent(page, "widget_data/read"))[0]) === '{"name":"visits","limit":50}',
      "reads 50 rows of the series",
    );
    await notify(page, "widget_data/changed", { name: "other" });
    await page.evaluate(() =>
      window.__FAKE__.set("widget_data/read", { rows: [{ ts: 3, payload: { value: 9, trend: "down" } }] }),
    );
    await notify(page, "widget_data/changed", { name: "visits" });
    await page.waitForSelector(frame("d") + " >> text=9▼");
    check((await sent(page, "widget_data/read")).length === 2, "another series' change reads nothing");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  const cell = (id, code, extra = {}) => widget(id, "code_mode", { cell_id: id, code, title: id, ...extra });
  const reportFor = async (page, id) => (await reports(page)).filter((r) => r.cellId === id);
  const waitReport = (page, id, count = 1) =>
    page.waitForFunction(
      ([cellId, n]) =>
        window.__FAKE__.requests().filter((r) => r.method === "code_mode/report" && r.params.cellId === cellId)
          .length >= n,
      [id, count],
      { timeout: 15000 },
    );

  test("widgets: cells paint and report, from a timer too; forbidden calls report their error", async () => {
    const forbidden = "forbidden in the code-mode sandbox";
    const { page, errors } = await openPage(
      layoutSetup([
        cell("empty", "(api) => api.paint({ ops: [] })"),
        cell("timer", "setTimeout(() => api.paint({ ops: [{ op: 'circle', cx: 5, cy: 5, r: 5 }] }), 50)"),
        cell("fetch", "fetch('http://127.0.0.1:1/')"),
        cell("events", "new EventSource('http://127.0.0.1:1/')"),
        cell("caches", "caches.open('x').then(() => api.paint({ ops: [] }))"),
        cell("stored", "api.paint({ ops: [] })"),
      ]) +
        `window.__FAKE__.set("code_mode/get", (p) => { if (p.cellId !== "stored") throw "no such cell: " + p.cellId; return { cellId: "stored", code: "api.paint({ ops: [{ op: 'text', x: 10, y: 20, text: 'Hi', size: 10 }] })", status: "running", scene: null, error: null }; });`,
    );
    for (const id of ["empty", "timer", "fetch", "events", "caches", "stored"]) await waitReport(page, id);
    check(
      JSON.stringify(await reportFor(page, "empty")) === '[{"cellId":"empty","scene":{"ops":[]}}]',
      "the arrow function's empty scene is reported",
    );
    check(
      (await page.getAttribute(frame("empty") + " svg.vq-scene", "viewBox")) === "0 0 100 100",
      "an empty scene is drawn in the box (0, 0, 100, 100)",
    );
    check(
      JSON.stringify((await reportFor(page, "timer"))[0].scene) === '{"ops":[{"op":"circle","cx":5,"cy":5,"r":5}]}',
      "a paint from a 50 ms timer is reported",
    );
    for (const id of ["fetch", "events", "caches"]) {
      check(
        JSON.stringify(await reportFor(page, id)) === JSON.stringify([{ cellId: id, error: forbidden }]),
        id + " is forbidden",
      );
      await page.waitForSelector(frame(id) + " .vq-cell-error >> text=cell error");
      check((await page.textContent(frame(id) + " .vq-cell-error code")) === forbidden, id + " shows its error");
    }
    const viewBox = (await page.getAttribute(frame("stored") + " svg.vq-scene", "viewBox")).split(" ").map(Number);
    check(
      [10, 10, 12.4, 12.5].every((v, i) => Math.abs(v - viewBox[i]) < 1e-9),
      "the stored code wins over the layout's: " + viewBox,
    );
    check((await page.$(".vq-cell-error >> text=cell produced no output")) === null, "no time-out error");
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "widgets-cells");
  });

  test("widgets: a click on a shape reaches its handler; the core's own echo of a report runs nothing", async () => {
    const code = `api.on("go", () => api.paint({ ops: [{ op: "rect", x: 0, y: 0, w: 50, h: 10, fill: "red" }] }));
      api.paint({ ops: [{ op: "rect", x: 0, y: 0, w: 100, h: 50, on_click: "go" }] });`;
    const { page, errors } = await openPage(
      layoutSetup(
        [cell("click", code)],
        `window.__FAKE__.set("code_mode/get", (p) => ({ cellId: p.cellId, code: "", status: window.__cellStatus ?? "running", scene: null, error: null }));`,
      ),
    );
    await waitReport(page, "click");
    await page.click(frame("click") + ' rect[data-click="go"]');
    await waitReport(page, "click", 2);
    await page.waitForSelector(frame("click") + ' rect[fill="red"]');
    check(
      JSON.stringify((await reportFor(page, "click"))[1].scene.ops[0]) ===
        '{"op":"rect","x":0,"y":0,"w":50,"h":10,"fill":"red"}',
      "the handler's scene is reported",
    );
    // A report makes the core announce the cell again: a settled cell is not rerun.
    await page.evaluate(() => (window.__cellStatus = "done"));
    await notify(page, "code_mode/changed", { cellId: "click" });
    await waitSent(page, "code_mode/get", 2);
    await page.evaluate(() => (window.__cellStatus = "running"));
    await notify(page, "code_mode/changed", { cellId: "other" });
    await notify(page, "code_mode/changed", { cellId: "click" });
    await waitReport(page, "click", 3);
    check((await sent(page, "code_mode/get")).length === 3, "another cell's notice asks nothing");
    check((await reportFor(page, "click")).length === 3, "only the new run reported again");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: a cell that never paints reports the time-out after 8 s; one without code is not reported", async () => {
    const { page, errors } = await openPage(layoutSetup([cell("silent", "let x = 1"), cell("nocode", "")]), {
      // Time stands still but for the runs below.
      beforeLoad: async (p) => {
        await installClock(p);
        await pauseClock(p);
      },
    });
    await page.waitForSelector(frame("nocode") + " .vq-cell-error >> text=no cell code");
    await page.waitForSelector(frame("silent") + " >> text=running cell…");
    await page.clock.runFor(7900);
    check((await reports(page)).length === 0, "nothing reported before 8 s: " + JSON.stringify(await reports(page)));
    await page.clock.runFor(200);
    await waitReport(page, "silent");
    const message =
      "cell produced no output — it must call api.paint(scene) (synchronously). No scene was painted within 8s.";
    check(
      JSON.stringify(await reportFor(page, "silent")) === JSON.stringify([{ cellId: "silent", error: message }]),
      "the time-out is reported",
    );
    await page.waitForSelector(frame("silent") + " .vq-cell-error >> text=cell produced no output");
    check((await reportFor(page, "nocode")).length === 0, "no code is not reported");
    check(errors.length === 0, "console errors: " + errors.join("; "));
  });

  test("widgets: embed frames keep another origin's own origin, and nothing else", async () => {
    const { page, errors, context } = await openPage(
      layoutSetup([
        widget("ext", "embed", { url: "http://127.0.0.1:1/page" }),
        widget("own", "embed", { url: "missing.html", height: 100 }),
        widget("data", "embed", { url: "data:text/html,<p>hi</p>" }),
      ]),
    );
    await page.waitForSelector(frame("data") + " iframe");
    const flags = await page.$$eval(".vq-frame iframe", (fs) =>
      fs.map((f) => [f.getAttribute("sandbox"), f.title, f.height]),
    );
    check(
      JSON.stringify(flags) ===
        JSON.stringify([
          ["allow-scripts allow-same-origin", "embed", "240"],
          ["allow-scripts", "embed", "100"],
          ["allow-scripts", "embed", "240"],
        ]),
      "sandbox flags: " + JSON.stringify(flags),
    );
    // The framed pages themselves fail to load here (nothing is served there).
    const own = errors.filter((e) => !e.startsWith("Failed to load resource"));
    check(own.length === 0, "console errors: " + own.join("; "));
    await context.close();
  });

  test("widgets: the kinds draw their props", async () => {
    const { page, errors } = await openPage(
      layoutSetup([
        widget("list", "list", { title: "Todo", items: ["a", 3, "c"], max_items: 2 }),
        widget("table", "table", {
          columns: ["k", "v"],
          rows: [
            ["x", 1],
            ["y", { z: 1 }],
          ],
        }),
        widget("line", "line_chart", { title: "Trend", y: [0, 5, 10] }),
        widget("bars", "bar_chart", { values: [2, 4], categories: ["Mon"] }),
        widget("prog", "progress", { label: "Done", value: 3, max: 4 }),
        widget("md", "markdown_blob", { path: "notes/a.md" }),
        widget("md2", "markdown_blob", { _content: "**bold** <img src=x onerror=alert(1)>" }),
        widget("links", "link_grid", { items: [{ url: "https://example.com", title: "Ex", icon: "★" }] }),
        widget("cal", "calendar_tile", { start: "2025-03-01" }),
        widget("clock", "clock", { format: "time", label: "Now" }),
      ]),
    );
    await page.waitForSelector(frame("clock") + " .vq-clock__time");
    const texts = async (selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
    check(JSON.stringify(await texts(frame("list") + " li")) === '["a",""]', "list items, at most max_items");
    check(JSON.stringify(await texts(frame("table") + " td")) === '["x","1","y","{\\"z\\":1}"]', "table cells");
    check(
      (await page.getAttribute(frame("line") + " polyline", "points")) === "0,80 100,40 200,0",
      "line chart points",
    );
    const bars = await page.$$eval(frame("bars") + " .vq-bars__bar", (b) => b.map((x) => [x.title, x.style.height]));
    check(JSON.stringify(bars) === '[["Mon: 2","50%"],[": 4","100%"]]', "bars: " + JSON.stringify(bars));
    check((await page.getAttribute(frame("prog") + " [role=progressbar]", "aria-valuenow")) === "75", "progress");
    check((await page.textContent(frame("md") + " em")) === "(markdown: notes/a.md)", "markdown placeholder");
    check((await page.textContent(frame("md2") + " strong")) === "bold", "markdown content rendered");
    check((await page.$(frame("md2") + " img")) === null, "raw HTML is not markup");
    const link = await page.$(frame("links") + " a");
    check(
      (await link.getAttribute("target")) === "_blank" && (await link.getAttribute("rel")).includes("noreferrer"),
      "links open without referrer",
    );
    check((await page.textContent(frame("cal") + " .vq-calendar__day")) === "1", "calendar day");
    check(/\d\d.\d\d.\d\d/.test(await page.textContent(frame("clock") + " .vq-clock__time")), "clock with seconds");
    check(errors.length === 0, "console errors: " + errors.join("; "));
    await shot(page, "widgets-kinds");
  });
}
