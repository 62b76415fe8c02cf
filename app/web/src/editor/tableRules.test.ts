import { describe, expect, it } from "vitest";
import {
  addOption,
  changeColumnType,
  compareCellValues,
  deleteColumn,
  deleteRow,
  dropTargetIndex,
  insertColumn,
  insertRow,
  moveColumn,
  moveRow,
  pillColorIndex,
  removeOption,
  renameOption,
  sortedOrder,
  type Table,
} from "./tableRules";

const table = (headers: string[], rows: string[][], schema: Partial<Table["schema"]> = {}): Table => ({
  data: { headers, rows },
  schema: { columns: headers.map(() => ({ kind: "text" as const })), ...schema },
});

describe("sorting", () => {
  it.each([
    [["10", "9", "x"], "asc", ["9", "10", "x"]],
    [["10", "9", "x"], "desc", ["x", "10", "9"]],
    [["-1", ".5", "0.25"], "asc", ["-1", "0.25", ".5"]],
    [["b", "Á", "a"], "asc", ["Á", "a", "b"]],
    [["item 10", "item 9"], "asc", ["item 9", "item 10"]],
    [["B", "a", "b"], "asc", ["a", "B", "b"]],
  ] as const)("%j %s gives %j", (values, direction, expected) => {
    const rows = values.map((v) => [v]);
    expect(sortedOrder(rows, 0, direction).map((i) => values[i])).toEqual(expected);
  });

  it("compares numbers as numbers and ties words that differ only in case or accents", () => {
    expect(compareCellValues("9", "10")).toBeLessThan(0);
    expect(compareCellValues("é", "E")).toBe(0);
  });
});

describe("dropTargetIndex", () => {
  // middles of four columns at 50, 150, 250, 350
  it.each([
    [10, 2, 0],
    [120, 2, 1],
    [220, 2, 2],
    [320, 2, 2],
    [400, 2, 3],
    [400, 0, 3],
    [10, 3, 0],
  ])("pointer %d dragging %d lands at %d", (pointer, dragged, expected) => {
    expect(dropTargetIndex([50, 150, 250, 350], pointer, dragged)).toBe(expected);
  });
});

describe("structural operations", () => {
  const ab = table(["A", "B"], [["1", "2"]], { widths: [100, 200], rowHeights: [40] });

  it.each([
    ["insert column left of B", () => insertColumn(ab, 1), ["A", "Column 3", "B"], [["1", "", "2"]]],
    ["insert column right of B", () => insertColumn(ab, 2), ["A", "B", "Column 3"], [["1", "2", ""]]],
    [
      "insert row above",
      () => insertRow(ab, 0),
      ["A", "B"],
      [
        ["", ""],
        ["1", "2"],
      ],
    ],
    ["move column B first", () => moveColumn(ab, 1, 0), ["B", "A"], [["2", "1"]]],
  ])("%s", (_name, run, headers, rows) => {
    const next = run() as Table;
    expect(next.data.headers).toEqual(headers);
    expect(next.data.rows).toEqual(rows);
    expect(ab.data.headers).toEqual(["A", "B"]);
  });

  it("keeps stored sizes in step", () => {
    expect((insertColumn(ab, 1) as Table).schema.widths).toEqual([100, 128, 200]);
    expect((insertRow(ab, 1) as Table).schema.rowHeights).toEqual([40, 38]);
    expect((moveColumn(ab, 0, 1) as Table).schema.widths).toEqual([200, 100]);
  });

  it.each([
    ["delete the only row", () => deleteRow(ab, 0)],
    ["delete a row out of range", () => deleteRow(table(["A"], [["1"], ["2"]]), 2)],
    ["delete a column out of range", () => deleteColumn(ab, 2)],
    ["insert a row out of range", () => insertRow(ab, 5)],
    ["insert a column out of range", () => insertColumn(ab, -1)],
    ["move a column out of range", () => moveColumn(ab, 0, 2)],
    ["move a row out of range", () => moveRow(ab, 0, 1)],
    ["change the type of a column out of range", () => changeColumnType(ab, 3, "multi")],
  ])("%s leaves the table as it was", (_name, run) => {
    expect(run()).toBeNull();
  });

  it("deleting the only column deletes the table", () => {
    expect(deleteColumn(table(["A"], [["1"], ["2"]]), 0)).toBe("table");
  });
});

describe("column types and options", () => {
  it.each([
    [
      "multi to single keeps the first value",
      table(["A"], [["a, b"], [""]], {
        columns: [{ kind: "select", multi: true, options: [{ label: "a" }, { label: "b" }] }],
      }),
      "single" as const,
      [["a"], [""]],
      ["a", "b"],
    ],
    [
      "text to multi collects distinct options",
      table(["A"], [["x, y"], ["x"]]),
      "multi" as const,
      [["x, y"], ["x"]],
      ["x", "y"],
    ],
    [
      "text to single takes whole values",
      table(["A"], [["x, y"], ["x"]]),
      "single" as const,
      [["x, y"], ["x"]],
      ["x y", "x"],
    ],
    ["options lose , ] and |", table(["A"], [["a]|b"]]), "single" as const, [["a]|b"]], ["ab"]],
  ])("%s", (_name, before, kind, rows, labels) => {
    const next = changeColumnType(before, 0, kind)!;
    expect(next.data.rows).toEqual(rows);
    expect(next.schema.columns[0].options?.map((o) => o.label)).toEqual(labels);
    expect(next.schema.columns[0].multi).toBe(kind === "multi");
  });

  const multi = table(["A"], [["x, y"], ["y"]], {
    columns: [{ kind: "select", multi: true, options: [{ label: "x" }, { label: "y" }] }],
  });

  it("renaming an option renames it in every cell of the column", () => {
    const result = renameOption(multi, 0, "x", "z");
    expect(result && "table" in result && result.table.data.rows).toEqual([["z, y"], ["y"]]);
  });

  it.each([
    ["rename to another option's name", () => renameOption(multi, 0, "x", "y"), "“y” already exists"],
    ["add an option already there", () => addOption(multi, 0, "x"), "“x” already exists"],
  ])("%s shows the message", (_name, run, message) => {
    expect(run()).toEqual({ error: message });
  });

  it("an empty new name keeps the old one", () => {
    expect(renameOption(multi, 0, "x", " ,]")).toEqual({ table: multi });
  });

  it("removing an option leaves the cells as they were; an unknown option changes nothing", () => {
    const next = removeOption(multi, 0, "x")!;
    expect(next.schema.columns[0].options).toEqual([{ label: "y" }]);
    expect(next.data.rows).toEqual([["x, y"], ["y"]]);
    expect(multi.schema.columns[0].options).toHaveLength(2);
    expect(removeOption(multi, 0, "q")).toBeNull();
    expect(removeOption(multi, 3, "x")).toBeNull();
  });
});

describe("pillColorIndex", () => {
  it.each([
    ["", 0],
    ["a", 97 % 8],
    ["ab", (97 * 31 + 98) % 8],
  ])("%j gives %d", (label, index) => {
    expect(pillColorIndex(label)).toBe(index);
  });

  it("wraps to a signed 32-bit value and stays within the eight colours", () => {
    const long = "a much longer option label that overflows";
    let h = 0n;
    for (const ch of long) h = BigInt.asIntN(32, h * 31n + BigInt(ch.charCodeAt(0)));
    expect(pillColorIndex(long)).toBe(Number((h < 0n ? -h : h) % 8n));
    expect(pillColorIndex(long)).toBeGreaterThanOrEqual(0);
    expect(pillColorIndex(long)).toBeLessThan(8);
  });
});
