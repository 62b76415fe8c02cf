// Stands in for the desktop shell in browser tests: answers commands from a
// table of recorded core replies and delivers notifications as the shell does.
(() => {
  const listeners = new Map();
  let nextListener = 1;
  const calls = [];
  // The events the page listens to, in the order it asked.
  const listens = [];
  const replies = new Map();
  const held = [];
  const deliver = (event, payload) => {
    for (const [id, handler] of [...(listeners.get(event) ?? new Map())]) handler({ event, id, payload });
  };
  const reply = (key, args) => {
    const entry = replies.get(key);
    if (entry === undefined) return Promise.reject("rpc error -32601: Method not found: " + key);
    if (entry && entry.hold) {
      return new Promise((resolve, reject) => held.push({ key, args, resolve, reject }));
    }
    if (entry && entry.error) return Promise.reject(entry.error);
    return Promise.resolve(typeof entry.value === "function" ? entry.value(args) : structuredClone(entry.value));
  };
  const fake = {
    calls,
    requests: () => calls.filter((c) => c.cmd === "client_send_request").map((c) => c.args),
    set(key, value) {
      replies.set(key, { value });
    },
    fail(key, error) {
      replies.set(key, { error });
    },
    hold(key) {
      replies.set(key, { hold: true });
    },
    release(key, value) {
      const i = held.findIndex((h) => h.key === key);
      if (i < 0) throw new Error("nothing held for " + key);
      const [h] = held.splice(i, 1);
      h.resolve(value);
    },
    // Rejects the oldest held call of `key` with an error text.
    reject(key, error) {
      const i = held.findIndex((h) => h.key === key);
      if (i < 0) throw new Error("nothing held for " + key);
      const [h] = held.splice(i, 1);
      h.reject(error);
    },
    held: (key) => held.filter((h) => h.key === key).length,
    // Files dragged onto the window, as the shell would deliver them.
    drop(type, paths = []) {
      deliver("tavolen://file-drop", { type, paths });
    },
    listens,
    // An interface event of the shell or a pane ("tavolen://terminal", ...).
    event(name, payload) {
      deliver(name, payload);
    },
    notify(method, params) {
      deliver("tavolen://notification", params === undefined ? { method } : { method, params });
    },
  };
  const bridge = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (cmd === "client_subscribe_notifications") return Promise.resolve("tavolen://notification");
      if (cmd === "client_send_request") return reply(args.method, args.params);
      if (cmd === "fw.event.emit" || cmd === "fw.clipboard.write_text") return Promise.resolve(null);
      return reply("cmd:" + cmd, args);
    },
    listen(event, handler) {
      const id = nextListener++;
      listens.push({ event, at: calls.length });
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event)?.delete(id));
    },
    emit(event, payload = null) {
      return bridge.invoke("fw.event.emit", { event, payload });
    },
    clipboard: { writeText: (text) => bridge.invoke("fw.clipboard.write_text", { text }) },
  };
  Object.defineProperty(window, "__TAVOLEN__", { value: bridge });
  Object.defineProperty(window, "__FAKE__", { value: fake });
  // Recorded boot replies of a fresh vault.
  fake.set("cmd:app_initialize", { name: "tavolen-core", version: "0.1.0", protocolVersion: "1" });
  fake.set("config/get", (p) => ({ key: p.key, value: p.key === "onboarding_done" ? "true" : null }));
  fake.set("auth/status", { providers: { anthropic: { configured: true, source: "env" } }, configured: true });
  fake.set("workspace/scopes", { global: "/vault" });
  fake.set("identity/get", { identity: "name: Ada", preferences: "", pinned_context: "" });
  fake.set("spaces/list", { items: [] });
  fake.set("thread/list", { threads: [], nextCursor: null });
  fake.set("stream/entries", { entries: [], nextBeforeSeq: null });
  // Serves a recorded history the way the core pages it: newest first by
  // limit, older pages before a seq.
  fake.history = (entries) =>
    fake.set("stream/entries", (p) => {
      const limit = Math.min(500, Math.max(1, p.limit ?? 100));
      const older = p.beforeSeq == null ? entries : entries.filter((e) => e.seq < p.beforeSeq);
      const page = older.slice(-limit);
      return { entries: page, nextBeforeSeq: page.length && older.length > page.length ? page[0].seq : null };
    });
  fake.set("agent/list", { agents: [], total: 0 });
  fake.set("approvals/list", { items: [] });
  fake.set("slash/commands", { commands: [{ name: "memory", help: "Recall from memory." }] });
  fake.set("skills/list", { items: [] });
})();
