// WebKitGTK's MiniBrowser driven through WebKitWebDriver (the W3C WebDriver
// protocol over loopback HTTP), for the browser tests that must also hold in
// the application's own engine. The page is served on loopback by the test;
// scripts run in it with `script` and `asyncScript`, keys are real key
// events from WebDriver's input actions.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";

const MINIBROWSER_PLACES = [
  process.env.TAVOLEN_MINIBROWSER,
  "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/libexec/webkit2gtk-4.1/MiniBrowser",
].filter(Boolean);

export function findMiniBrowser() {
  return MINIBROWSER_PLACES.find((place) => existsSync(place)) ?? null;
}

// WebDriver's codes for the keys the tests press.
export const KEYS = {
  Enter: "\uE007",
  Backspace: "\uE003",
  Tab: "\uE004",
  Escape: "\uE00C",
  Shift: "\uE008",
  Control: "\uE009",
  ArrowUp: "\uE013",
  ArrowDown: "\uE015",
};

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export async function startWebKit({ startupMs = 20000 } = {}) {
  const binary = findMiniBrowser();
  if (!binary) throw new Error("WebKitGTK's MiniBrowser is not installed");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", ["--port=" + port, "--host=local"], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: body ? { "content-type": "application/json" } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  // The driver takes a moment to listen.
  const until = Date.now() + startupMs;
  for (;;) {
    try {
      await call("GET", "/status");
      break;
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  const session = await call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  const id = session.sessionId;
  await call("POST", `/session/${id}/timeouts`, { script: 20000 });

  return {
    navigate: (url) => call("POST", `/session/${id}/url`, { url }),
    script: (source, ...args) => call("POST", `/session/${id}/execute/sync`, { script: source, args }),
    asyncScript: (source, ...args) => call("POST", `/session/${id}/execute/async`, { script: source, args }),
    // Presses keys one after another: plain characters or names of KEYS.
    async keys(sequence) {
      const actions = [];
      for (const key of sequence) {
        const value = KEYS[key] ?? key;
        actions.push({ type: "keyDown", value }, { type: "keyUp", value });
      }
      await call("POST", `/session/${id}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // Holds the keys down in order and lets them go in reverse (a chord).
    async chord(names) {
      const values = names.map((name) => KEYS[name] ?? name);
      const actions = [
        ...values.map((value) => ({ type: "keyDown", value })),
        ...values.reverse().map((value) => ({ type: "keyUp", value })),
      ];
      await call("POST", `/session/${id}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    async close() {
      await call("DELETE", `/session/${id}`).catch(() => undefined);
      driver.kill("SIGTERM");
      await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once("exit", resolve)));
    },
  };
}
