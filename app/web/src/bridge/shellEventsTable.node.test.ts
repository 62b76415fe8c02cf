// The interface's table of shell events (ShellEvents in shellEvents.ts)
// against the events the shell sends, printed by the program named in
// TAVOLEN_SHELL_EVENTS (CTest runs it in interface_tables). Every event
// the shell sends must be in the page's table, and every event of the table
// one the shell sends.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";

import { readInterfaceTable } from "./interfaceTable.node";

interface ShellEventList {
  events: string[];
}

const shellPrinter = process.env.TAVOLEN_SHELL_EVENTS;

// The events of the page's table, with the payload members each names.
function pageEvents(): Map<string, string[]> {
  return readInterfaceTable(new URL("./shellEvents.ts", import.meta.url), "ShellEvents", "payload");
}

// What the table check finds wrong, one line each.
function mismatches(page: ReadonlySet<string>, shell: ShellEventList): string[] {
  const found: string[] = [];
  for (const event of shell.events) {
    if (!page.has(event)) found.push(`${event}: the page's table lacks it`);
  }
  for (const event of page) {
    if (!shell.events.includes(event)) found.push(`${event}: the shell never sends it`);
  }
  return found;
}

describe("the shell event table check", () => {
  it("passes the same events in any order", () => {
    expect(mismatches(new Set(["a", "b"]), { events: ["b", "a"] })).toEqual([]);
  });
  it("fails an event the shell sends that the table lacks, and one the shell never sends", () => {
    expect(mismatches(new Set(["a", "c"]), { events: ["a", "b"] })).toEqual([
      "b: the page's table lacks it",
      "c: the shell never sends it",
    ]);
  });
});

describe("ShellEvents as the page reads them", () => {
  it("lists each event with its payload's members", () => {
    const page = pageEvents();
    expect(page.get("tavolen://terminal")).toEqual(["id", "data"]);
    expect(page.get("tavolen://file-drop")).toEqual(["type", "paths", "x", "y"]);
    expect(page.get("tavolen://browser")).toEqual(["kind", "active", "visibleGroup", "activeByGroup", "tabs"]);
  }, 120_000);
});

describe.skipIf(!shellPrinter)("ShellEvents against the events the shell sends", () => {
  it("names exactly the events the shell sends", async () => {
    const printed = await promisify(execFile)(shellPrinter ?? "", { encoding: "utf8" });
    const shell = JSON.parse(printed.stdout) as ShellEventList;
    expect(shell.events.length).toBeGreaterThan(5);
    expect(mismatches(new Set(pageEvents().keys()), shell)).toEqual([]);
  }, 120_000); // the type checker takes seconds on a loaded machine
});
