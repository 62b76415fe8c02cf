// The block editor's editing cases in WebKitGTK, the application's own
// engine: its MiniBrowser on the editor's test page, driven by
// WebKitWebDriver with real key events, in an X server of its own (Xvfb)
// and a D-Bus session, inside the loopback-only network namespace.
// Usage: node browser-tests/editor-webkit.mjs (TAVOLEN_WEB_TESTS filters by name,
// TAVOLEN_WEB_SHARD=<index>/<count> runs one share of the cases).
import { spawnSync } from "node:child_process";
import { readFile, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serveDist } from "./harness.mjs";
import { buildEditorPage } from "./editor.mjs";
import { EDITING_CASES, MENU_CASES, PAGE_HELPERS, runCase, TABLE_KEYBOARD_CASES } from "./editorCases.mjs";
import { enterLoopbackNamespace } from "./netns.mjs";
import { selectTests } from "./selection.mjs";
import { startWebKit } from "./webkitDriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
enterLoopbackNamespace();

// Inside the namespace: an X server and a D-Bus session of our own (their
// sockets must belong to this namespace, so they start here).
const DISPLAY_MARK = "TAVOLEN_WEBKIT_DISPLAY";
if (process.env[DISPLAY_MARK] !== "1") {
  const result = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1280x900x24", "dbus-run-session", "--", process.execPath, ...process.argv.slice(1)],
    { stdio: "inherit", env: { ...process.env, [DISPLAY_MARK]: "1" } },
  );
  if (result.error) console.error("could not start Xvfb:", result.error.message);
  process.exit(result.status ?? 1);
}

const root = await buildEditorPage();
const fakeBridge = await readFile(path.join(here, "fakeBridge.js"), "utf8");
// The first text comes in the address (?setup=<JSON>), before the page boots.
const { server, origin } = await serveDist(root, {
  headScript: (url) =>
    fakeBridge +
    "\nwindow.__EDITOR_SETUP__ = " +
    JSON.stringify(JSON.parse(url.searchParams.get("setup") ?? "{}")) +
    ";\n" +
    PAGE_HELPERS,
});
const browser = await startWebKit();

async function openEditor(text) {
  await browser.navigate(origin + "?setup=" + encodeURIComponent(JSON.stringify({ value: text })));
  // A long document renders its first blocks at once and the rest in later
  // tasks; the cases place the caret anywhere in it, so they wait for the end.
  await browser.asyncScript(`const done = arguments[0];
    const rendered = () =>
      document.querySelector(".vq-editor-page .vq-block") && !document.querySelector(".vq-editor-page[aria-busy]");
    const look = () => (rendered() ? done(true) : requestAnimationFrame(look));
    look();`);
}

const driver = {
  script: (source, ...args) => browser.script(source, ...args),
  type: (characters) => browser.keys([...characters]),
  key: (name) => browser.keys([name]),
  chord: (names) => browser.chord(names),
};

let passed = 0;
let failed = 0;
try {
  for (const testCase of selectTests([...EDITING_CASES, ...TABLE_KEYBOARD_CASES, ...MENU_CASES])) {
    try {
      await openEditor(testCase.text);
      await runCase(testCase, driver);
      passed++;
      console.log("ok   " + testCase.name);
    } catch (error) {
      failed++;
      console.log("FAIL " + testCase.name + "\n     " + error.message);
    }
  }
} finally {
  await browser.close();
  server.close();
  await rm(root, { recursive: true, force: true });
}
console.log(`WebKitGTK: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
