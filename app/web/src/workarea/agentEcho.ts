// The chat agent's shell commands and their results, as terminal text.
const ESC = "\u001b";

export function commandEcho(input: unknown): string {
  const command = (input as { command?: unknown } | null)?.command;
  const text = Array.isArray(command) ? command.join(" ") : JSON.stringify(input ?? null);
  return "\r\n" + ESC + "[36m▸ agent" + ESC + "[0m " + ESC + "[1m" + text + ESC + "[0m\r\n";
}

// stdout then stderr of a JSON result, else the raw content; empty gives "".
export function resultEcho(content: unknown, isError: boolean): string {
  const raw = typeof content === "string" ? content : content == null ? "" : JSON.stringify(content);
  let text = raw;
  try {
    const parsed = JSON.parse(raw);
    if (parsed && typeof parsed === "object" && ("stdout" in parsed || "stderr" in parsed)) {
      const part = (v: unknown) => (typeof v === "string" ? v : "");
      text = [part(parsed.stdout), part(parsed.stderr)].filter(Boolean).join("\n");
    }
  } catch {
    // plain text stays as it arrived
  }
  if (!text) return "";
  return ESC + (isError ? "[31m" : "[90m") + text.replace(/\r?\n/g, "\r\n") + ESC + "[0m";
}

// A notification's echo for a terminal, when it is one of the conversation's
// own shell commands or results; undefined for anything else.
export function agentEchoOf(params: unknown): string | undefined {
  if (!params || typeof params !== "object") return undefined;
  const p = params as { agentId?: unknown; event?: Record<string, unknown> };
  const agent = p.agentId;
  if (
    agent !== undefined &&
    agent !== null &&
    (typeof agent !== "string" || !(agent === "agent:root" || agent.startsWith("agent:root:")))
  )
    return undefined;
  const event = p.event;
  if (!event || typeof event !== "object") return undefined;
  const kind = event.kind;
  if (event.name !== "shell_run") return undefined;
  if (kind === "toolUseRequested") return commandEcho(event.input);
  if (kind === "toolResult") return resultEcho(event.content, event.isError === true) || undefined;
  return undefined;
}
