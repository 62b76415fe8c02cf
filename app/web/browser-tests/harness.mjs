// What the browser tests and the benchmarks share: the built page served on
// a local port, Debian's Chromium driven by playwright-core, and pages that
// boot against the fake bridge instead of the desktop shell.
import { chromium } from "playwright-core";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
// The build names its own output; `npm run build` writes dist/ here.
export const dist = path.resolve(process.env.TAVOLEN_WEB_DIST ?? path.join(here, "..", "dist"));
// Debian's headless shell of the same Chromium: its pages run the same Blink and
// V8, but it has no browser window around them. The full browser in headless
// mode builds a window with a toolbar for every context, and each window loads
// the address bar's popup pages in renderers of their own: about twice the
// processor time of the page itself, on every case's fresh context.
const browserPath = process.env.TAVOLEN_CHROMIUM ?? "/usr/bin/chromium-headless-shell";

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
};

// Serves `root` (dist/ unless a test page names another) and nothing outside it.
// `headScript(url)`, when given, is a script put first in the page's head
// (for a browser driven without a way to add scripts before load).
export async function serveDist(root, { headScript } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const file = path.join(root, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname));
    if (!file.startsWith(root + path.sep)) return res.writeHead(403).end();
    try {
      let body = await readFile(file);
      if (headScript && file === path.join(root, "index.html")) {
        const script = headScript(url).replace(/<\/script/gi, "<\\/script");
        body = body.toString("utf8").replace("<head>", () => "<head><script>" + script + "</script>");
      }
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, origin: `http://127.0.0.1:${server.address().port}/` };
}

export async function startHarness({ root = dist } = {}) {
  const { server, origin } = await serveDist(root);
  const fakeBridge = await readFile(path.join(here, "fakeBridge.js"), "utf8");
  // Nothing of Chromium's own reaches out (the namespace of netns.mjs keeps
  // it on loopback anyway), and its default page is the local one.
  const args = [
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--no-default-browser-check",
    "--homepage=" + origin,
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
  ];
  const browser = await chromium.launch({ executablePath: browserPath, args });
  // Every context opened since the last closeOpenedPages(). A runner closes
  // them after each test: a page left open keeps its renderer busy (a caret
  // blinks, frames are drawn) through every later test.
  const openContexts = [];

  // A fresh page with the fake bridge; `setup` adjusts the recorded replies
  // before the page boots. Console errors and page errors are collected.
  // `beforeLoad(page, context)` runs just before the page is loaded.
  async function openPage(setup = "", { reducedMotion = "no-preference", waitFor = ".tavolenx", beforeLoad } = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 832 }, reducedMotion });
    openContexts.push(context);
    const page = await context.newPage();
    const errors = [];
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.addInitScript({ content: fakeBridge + "\n" + setup });
    if (beforeLoad) await beforeLoad(page, context);
    await page.goto(origin);
    if (waitFor) await page.waitForSelector(waitFor);
    return { page, context, errors };
  }

  async function closeOpenedPages() {
    for (const context of openContexts.splice(0)) await context.close().catch(() => {});
  }

  async function close() {
    await browser.close();
    server.close();
  }

  return { origin, browser, openPage, closeOpenedPages, close };
}

// Page setup: a conversation of `count` earlier messages, alternating a
// question and a Markdown answer, served by the fake core in pages. Times
// in ms after navigation start: `window.__firstRender` when the newest entry
// was first in the document, `window.__firstPaint` once the frame showing it
// was painted (a task queued from that frame's animation callback runs after
// its paint).
export function earlierMessages(count) {
  return `
    const entries = [];
    for (let i = 1; i <= ${count}; i++) entries.push({ seq: i, ts: Date.now() - (${count} - i) * 60000, kind: i % 2 ? "user_turn" : "assistant_turn", threadId: "T", turnIndex: i, content: i % 2 ? "Question number " + i : "An answer with **bold** text, a [link](https://example.com) and a list:\\n\\n- one\\n- two\\n\\nEnd of answer " + i + "." });
    window.__FAKE__.history(entries);
    new MutationObserver((_, obs) => {
      if (!document.getElementById("stream-entry-${count}")) return;
      window.__firstRender = performance.now();
      obs.disconnect();
      requestAnimationFrame(() => setTimeout(() => { window.__firstPaint = performance.now(); }));
    }).observe(document, { childList: true, subtree: true });`;
}
