// The interface's table of core methods (CoreMethods in coreMethods.ts)
// against the core's own method table, printed with the members each params
// record reads by the program named in TAVOLEN_CORE_METHODS (CTest runs it
// in interface_tables). Every method the page calls must be one the core
// answers, and every params member it sends one the core reads; the core
// may answer methods the page does not call.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";

import { readInterfaceTable } from "./interfaceTable.node";

interface CoreTable {
  methods: Record<string, { members: string[] | null }>;
}

const corePrinter = process.env.TAVOLEN_CORE_METHODS;

// Method name → the names of the params members the page may send.
function pageMethods(): Map<string, string[]> {
  return readInterfaceTable(new URL("./coreMethods.ts", import.meta.url), "CoreMethods", "params");
}

// What the table check finds wrong, one line each.
function mismatches(page: Map<string, string[]>, core: CoreTable): string[] {
  const found: string[] = [];
  for (const [method, members] of page) {
    const bound = core.methods[method];
    if (!bound) {
      found.push(`${method}: the core has no such method`);
      continue;
    }
    if (bound.members === null) continue;
    for (const member of members) {
      if (!bound.members.includes(member)) found.push(`${method}: the core reads no \`${member}\``);
    }
  }
  return found;
}

describe("the table check", () => {
  const core: CoreTable = {
    methods: { "a/b": { members: ["x"] }, "a/whole": { members: null }, "a/unused": { members: [] } },
  };
  it("allows core methods the page does not call and params the core takes whole", () => {
    expect(
      mismatches(
        new Map([
          ["a/b", ["x"]],
          ["a/whole", ["anything"]],
        ]),
        core,
      ),
    ).toEqual([]);
  });
  it("fails a page method or member the core lacks", () => {
    expect(
      mismatches(
        new Map([
          ["a/b", ["x", "y"]],
          ["a/c", []],
        ]),
        core,
      ),
    ).toEqual(["a/b: the core reads no `y`", "a/c: the core has no such method"]);
  });
});

describe.skipIf(!corePrinter)("CoreMethods against the core's method table", () => {
  it("names only methods and params members the core reads", async () => {
    // Run asynchronously: a worker blocked for the core's boot misses
    // Vitest's own messages and the run fails with a timeout of its own.
    const printed = await promisify(execFile)(corePrinter ?? "", { encoding: "utf8" });
    const core = JSON.parse(printed.stdout) as CoreTable;
    const page = pageMethods();
    expect(page.size).toBeGreaterThan(50);
    expect(page.get("spaces/rename")).toEqual(["slug", "name"]);
    expect(mismatches(page, core)).toEqual([]);
  }, 120_000); // the core's boot and the type checker take seconds on a loaded machine
});
