import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ESLint } from "eslint";
import tseslint from "typescript-eslint";
import { afterAll, describe, expect, it } from "vitest";
import importCycles, { findCycle } from "./importCycles.js";

describe("findCycle", () => {
  const graphs = [
    { name: "no imports", edges: {}, want: null },
    { name: "a chain without return", edges: { a: ["b"], b: ["c"] }, want: null },
    { name: "a module importing itself", edges: { a: ["a"] }, want: ["a", "a"] },
    { name: "two modules", edges: { a: ["b"], b: ["a"] }, want: ["a", "b", "a"] },
    {
      name: "the shortest of two ways back",
      edges: { a: ["b", "c"], b: ["d"], d: ["a"], c: ["a"] },
      want: ["a", "c", "a"],
    },
    { name: "a cycle the start only leads into", edges: { a: ["b"], b: ["c"], c: ["b"] }, want: null },
    { name: "three modules", edges: { a: ["b"], b: ["c"], c: ["a"] }, want: ["a", "b", "c", "a"] },
  ];
  it.each(graphs)("$name", ({ edges, want }) => {
    expect(findCycle("a", (f) => edges[f] ?? [])).toEqual(want);
  });
});

describe("the no-import-cycle rule", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "import-cycles-"));
  afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));
  const write = (name, text) => fs.writeFileSync(path.join(dir, name), text);
  write(
    "store.ts",
    'import { format } from "./format";\nexport interface Item { id: string }\nexport const show = format;\n',
  );
  write("format.ts", 'import type { Item } from "./store";\nexport const format = (item: Item) => item.id;\n');
  write("leaf.ts", "export const leaf = 1;\n");
  write("user.ts", 'import { leaf } from "./leaf";\nimport("./lazy");\nexport const user = leaf;\n');
  write("styled.ts", 'import "./styled.css";\nimport "./styled.css/index";\nexport const styled = 1;\n');
  write("styled.css", ".styled {}\n");
  write("lazy.ts", 'import { user } from "./user";\nexport const lazy = user;\n');

  const eslint = new ESLint({
    cwd: dir,
    overrideConfigFile: true,
    overrideConfig: [
      {
        files: ["**/*.ts"],
        languageOptions: { parser: tseslint.parser },
        plugins: { local: importCycles },
        rules: { "local/no-import-cycle": "error" },
      },
    ],
  });
  const messagesOf = async (name) => (await eslint.lintFiles([path.join(dir, name)]))[0].messages;

  it("reports both sides of a circle, even one closed by a type-only import", async () => {
    const [fromStore] = await messagesOf("store.ts");
    expect(fromStore.message).toBe("This import leads back to this module: store.ts -> format.ts -> store.ts");
    expect(fromStore.line).toBe(1);
    const [fromFormat] = await messagesOf("format.ts");
    expect(fromFormat.message).toBe("This import leads back to this module: format.ts -> store.ts -> format.ts");
  });

  it("passes modules whose imports do not come back, lazy imports and assets", async () => {
    expect(await messagesOf("leaf.ts")).toEqual([]);
    expect(await messagesOf("user.ts")).toEqual([]);
    expect(await messagesOf("lazy.ts")).toEqual([]);
    expect(await messagesOf("styled.ts")).toEqual([]);
  });
});
