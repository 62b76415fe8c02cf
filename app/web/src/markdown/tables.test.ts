import { describe, expect, it } from "vitest";
import {
  formatCellLine,
  formatTableComment,
  formatTableText,
  parseTableComment,
  parseTableText,
  splitCellLines,
  type CellLine,
} from "./tables";
import type { TableData, TableSchema } from "./docModel";

describe("parseTableText", () => {
  it.each<[string, string, TableData]>([
    ["fewer than two lines give the default table", "| a |", { headers: ["Column 1", "Column 2"], rows: [["", ""]] }],
    [
      "rows are padded to the widest line",
      "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |",
      {
        headers: ["a", "b", ""],
        rows: [
          ["1", "", ""],
          ["1", "2", "3"],
        ],
      },
    ],
    ["no rows gives one empty row", "a | b\n--- | ---", { headers: ["a", "b"], rows: [["", ""]] }],
    [
      "escaped pipes and line breaks",
      "| x\\|y<br>z | w<BR />v |\n| --- | --- |",
      { headers: ["x|y\nz", "w\nv"], rows: [["", ""]] },
    ],
    ["blank lines are skipped", "| a | b |\n\n| --- | --- |\n| 1 | 2 |", { headers: ["a", "b"], rows: [["1", "2"]] }],
  ])("%s", (_name, text, data) => expect(parseTableText(text)).toEqual(data));
});

describe("formatTableText", () => {
  it("writes the normalised form, alignment colons dropped", () => {
    const data = parseTableText("| a | b |\n| :--- | ---: |\n| 1 | 2 |");
    expect(formatTableText(data)).toBe("| a | b |\n| --- | --- |\n| 1 | 2 |");
  });
  it("a cell with a pipe and a line break reads back the same", () => {
    const data: TableData = { headers: ["h", "i"], rows: [["x|y\nz", ""]] };
    const text = formatTableText(data);
    expect(text).toBe("| h | i |\n| --- | --- |\n| x\\|y<br>z |  |");
    expect(parseTableText(text)).toEqual(data);
  });
  it("a table without rows gets one empty row", () => {
    expect(formatTableText({ headers: ["a", "b"], rows: [] })).toBe("| a | b |\n| --- | --- |\n|  |  |");
  });
});

describe("table comment", () => {
  it.each<[string, TableSchema | null]>([
    [
      "<!-- tavolen:table col:2=select(multi)[a, b,] -->",
      {
        columns: [
          { kind: "text" },
          { kind: "text" },
          { kind: "select", multi: true, options: [{ label: "a" }, { label: "b" }] },
        ],
      },
    ],
    [
      "  <!--tavolen:table widths=120,80 row-heights=30 col:0=select(single)[x]-->  ",
      {
        columns: [{ kind: "select", multi: false, options: [{ label: "x" }] }],
        widths: [120, 80],
        rowHeights: [30],
      },
    ],
    ["<!-- tavolen:table col:0=text -->", { columns: [{ kind: "text" }] }],
    ["<!-- tavolen:table widths=0,5 -->", { columns: [] }],
    ["<!-- tavolen:table col:99999999=text -->", { columns: [] }],
    ["<!-- tavolen:table -->", null],
    ["<!-- other:table col:0=text -->", null],
    ["text <!-- tavolen:table col:0=text -->", null],
  ])("%j", (line, schema) => expect(parseTableComment(line)).toEqual(schema));

  it.each<[TableSchema, string]>([
    [{ columns: [{ kind: "text" }] }, ""],
    [
      { columns: [], widths: [100.4, 99.6], rowHeights: [20.2] },
      "<!-- tavolen:table widths=100,100 row-heights=20 -->",
    ],
    [
      { columns: [{ kind: "text" }, { kind: "select", multi: true, options: [{ label: "a" }, { label: "b" }] }] },
      "<!-- tavolen:table col:1=select(multi)[a,b] -->",
    ],
  ])("writes %j", (schema, line) => {
    expect(formatTableComment(schema)).toBe(line);
    if (line) expect(formatTableComment(parseTableComment(line)!)).toBe(line);
  });
});

describe("cell lines", () => {
  it.each<[string, CellLine, string]>([
    ["- [x] done", { kind: "task", checked: true, text: "done" }, "- [x] done"],
    ["* [ ]open", { kind: "task", checked: false, text: "open" }, "- [ ] open"],
    ["+ b", { kind: "bullet", text: "b" }, "- b"],
    ["7. seven", { kind: "ordered", number: 7, text: "seven" }, "7. seven"],
    ["plain -x", { kind: "paragraph", text: "plain -x" }, "plain -x"],
  ])("%j", (line, parsed, written) => {
    expect(splitCellLines(line)).toEqual([parsed]);
    expect(formatCellLine(parsed)).toBe(written);
  });
  it("splits a cell at its line breaks", () => {
    expect(splitCellLines("a\n- b")).toEqual([
      { kind: "paragraph", text: "a" },
      { kind: "bullet", text: "b" },
    ]);
  });
});
