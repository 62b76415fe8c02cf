export interface Completion {
  label: string;
  help: string;
  insert: string;
  // the input after taking this completion
  apply: (input: string) => string;
}

export interface CompletionSources {
  commands: { name: string; help: string }[];
  spaces: string[];
  skills: string[];
}

const TOKEN = /(^|\s)([@$])([A-Za-z0-9_-]*)$/;

// Completions offered for the input: slash commands for a lone "/word",
// spaces after "@" and skills after "$" at the end of the input.
export function completionsFor(input: string, sources: CompletionSources): Completion[] {
  if (input.startsWith("/") && !/\s/.test(input)) {
    const typed = input.slice(1).toLowerCase();
    return sources.commands
      .filter((c) => c.name.toLowerCase().startsWith(typed))
      .slice(0, 8)
      .map((c) => ({ label: "/" + c.name, help: c.help, insert: "/" + c.name + " ", apply: () => "/" + c.name + " " }));
  }
  const match = TOKEN.exec(input);
  if (!match) return [];
  const [, , sigil, typed] = match;
  const pool = sigil === "@" ? sources.spaces : sources.skills;
  const start = input.length - typed.length - 1;
  return pool
    .filter((name) => name.toLowerCase().startsWith(typed.toLowerCase()))
    .slice(0, 8)
    .map((name) => ({
      label: sigil + name,
      help: sigil === "@" ? "space" : "skill",
      insert: sigil + name + " ",
      apply: (text: string) => text.slice(0, start) + sigil + name + " ",
    }));
}

export function stripFunctionKeys(text: string): string {
  return text.replace(/[\uF700-\uF74F]/g, "");
}

export function appendQuote(input: string, quote: string): string {
  return input ? input + "\n\n" + quote + "\n\n" : quote + "\n\n";
}
