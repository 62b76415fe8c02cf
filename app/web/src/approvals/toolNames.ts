const TOOLS: Record<string, [string, string]> = {
  fs_read: ["Read file", "read a file"],
  fs_write: ["Write file", "write a file"],
  apply_patch: ["Edit files", "edit files"],
  shell_run: ["Run command", "run a command"],
  exec: ["Run code", "run code"],
  wait: ["Wait for code to finish", "wait for code to finish"],
  delegate_to_cli: ["Delegate to a coding agent", "delegate to a coding agent"],
  spawn_agent: ["Start a helper agent", "start a helper agent"],
  await_agents: ["Wait for helper agents", "wait for helper agents"],
  http_get: ["Fetch a web page", "fetch a web page"],
  browser_navigate: ["Open page", "open a page"],
  browser_open_tab: ["Open new tab", "open a new tab"],
  browser_activate_tab: ["Switch tab", "switch tabs"],
  browser_read: ["Read page", "read the page"],
  browser_read_html: ["Read raw page", "read the raw page"],
  browser_screenshot: ["Take screenshot", "take a screenshot"],
  browser_snapshot: ["Snapshot page", "snapshot the page"],
  browser_click: ["Click", "click the page"],
  browser_double_click: ["Double-click", "double-click the page"],
  browser_right_click: ["Right-click", "right-click the page"],
  browser_move: ["Move cursor", "move the cursor"],
  browser_scroll: ["Scroll", "scroll the browser"],
  browser_drag: ["Drag", "drag on the page"],
  browser_eval: ["Run a script on the page", "run a script on the page"],
  browser_draw: ["Draw", "draw on the page"],
  browser_key: ["Press key", "press a key"],
  browser_type: ["Type text", "type text"],
  browser_paste: ["Paste text", "paste text"],
  terminal_read: ["Read terminal", "read the terminal"],
  terminal_type: ["Type in terminal", "type in the terminal"],
  terminal_key: ["Press terminal key", "press a terminal key"],
  memory_recall: ["Recall memory", "recall a memory"],
  skill: ["Load skill", "load a skill"],
  workflow_run: ["Run workflow", "run a workflow"],
  mutate_ui: ["Update dashboard", "update the dashboard"],
  record_widget_data: ["Record dashboard data", "record dashboard data"],
  mutate_space: ["Create space", "create a space"],
  create_project: ["Create project", "create a project"],
  archive_project: ["Archive project", "archive a project"],
  promote_artifact: ["Promote to Library", "promote a file to the Library"],
  mutate_skill: ["Save skill", "save a skill"],
  mutate_flavor: ["Save agent flavor", "save an agent flavor"],
  mutate_workflow: ["Save workflow", "save a workflow"],
};

export function toolTitle(name: string): string {
  const known = Object.prototype.hasOwnProperty.call(TOOLS, name) ? TOOLS[name] : undefined;
  if (known) return known[0];
  const words = name.replace(/_/g, " ").trim();
  if (!words) return name;
  return words[0].toUpperCase() + words.slice(1);
}

function hostOf(input: unknown): string | undefined {
  if (!input || typeof input !== "object" || Array.isArray(input)) return undefined;
  const url = (input as { url?: unknown }).url;
  if (typeof url !== "string") return undefined;
  try {
    const host = new URL(url).hostname;
    return host || undefined;
  } catch {
    return undefined;
  }
}

export function approvalSentence(name: string, input: unknown, agentLabel?: string): string {
  const requester = agentLabel?.trim() || "An agent";
  let phrase: string;
  const host = name === "http_get" ? hostOf(input) : undefined;
  if (host) phrase = "fetch from " + host;
  else if (Object.prototype.hasOwnProperty.call(TOOLS, name)) phrase = TOOLS[name][1];
  else if (!name) phrase = "use a tool";
  else {
    const title = toolTitle(name);
    phrase = "use " + title[0].toLowerCase() + title.slice(1);
  }
  return requester + " wants to " + phrase;
}

export function hasDetails(input: unknown): boolean {
  if (input === undefined || input === null) return false;
  if (typeof input === "object" && !Array.isArray(input) && Object.keys(input as object).length === 0) return false;
  return true;
}

// Text of a payload value as the approval views show it.
// A member of a queue item's payload, which may be any JSON value.
export function payloadMember(value: unknown, key: string): unknown {
  return value === null || value === undefined ? undefined : (value as Record<string, unknown>)[key];
}

export function payloadText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === null || value === undefined) return "";
  return JSON.stringify(value);
}
