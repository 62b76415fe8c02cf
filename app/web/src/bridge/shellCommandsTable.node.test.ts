// The interface's table of shell commands (ShellCommands in shellCommands.ts)
// against the shell's own command table, printed with the argument keys each
// command reads by the program named in TAVOLEN_SHELL_COMMANDS (CTest runs
// it in interface_tables). Every command the page calls must be one the
// shell has, and every argument it sends one the shell reads; the shell may
// have commands the page does not call.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";

import { readInterfaceTable } from "./interfaceTable.node";

interface ShellTable {
  commands: Record<string, { args: string[] }>;
}

const shellPrinter = process.env.TAVOLEN_SHELL_COMMANDS;

// Command name → the names of the arguments the page may send.
function pageCommands(): Map<string, string[]> {
  return readInterfaceTable(new URL("./shellCommands.ts", import.meta.url), "ShellCommands", "args");
}

// What the table check finds wrong, one line each.
function mismatches(page: Map<string, string[]>, shell: ShellTable): string[] {
  const found: string[] = [];
  for (const [command, args] of page) {
    const bound = shell.commands[command];
    if (!bound) {
      found.push(`${command}: the shell has no such command`);
      continue;
    }
    for (const arg of args) {
      if (!bound.args.includes(arg)) found.push(`${command}: the shell reads no \`${arg}\``);
    }
  }
  return found;
}

describe("the shell table check", () => {
  const shell: ShellTable = { commands: { a_b: { args: ["x"] }, a_unused: { args: [] } } };
  it("allows shell commands the page does not call", () => {
    expect(mismatches(new Map([["a_b", ["x"]]]), shell)).toEqual([]);
  });
  it("fails a page command or argument the shell lacks", () => {
    expect(
      mismatches(
        new Map([
          ["a_b", ["x", "y"]],
          ["a_c", []],
        ]),
        shell,
      ),
    ).toEqual(["a_b: the shell reads no `y`", "a_c: the shell has no such command"]);
  });
});

describe("ShellCommands as the page reads them", () => {
  it("lists each command with the arguments it sends", () => {
    const page = pageCommands();
    expect(page.get("terminal_open")).toEqual(["id", "cwd", "cols", "rows"]);
    expect(page.get("vault_restart")).toEqual([]);
    expect(page.get("browser_new_tab")).toEqual(["url"]);
  }, 120_000);
});

describe.skipIf(!shellPrinter)("ShellCommands against the shell's command table", () => {
  it("names only commands and arguments the shell reads", async () => {
    const printed = await promisify(execFile)(shellPrinter ?? "", { encoding: "utf8" });
    const shell = JSON.parse(printed.stdout) as ShellTable;
    const page = pageCommands();
    expect(page.size).toBeGreaterThan(20);
    expect(mismatches(page, shell)).toEqual([]);
  }, 120_000); // the type checker takes seconds on a loaded machine
});
