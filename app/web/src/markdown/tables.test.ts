import { describe, expect, it } from "vitest";
import {
  format_cell_line,
  format_table_comment,
  format_table_text,
  parse_table_comment,
  parse_table_text,
  split_cell_lines,
  type CellLine,
} from "./tables";
import type { TableData, TableSchema } from "./docModel";

describe("parse_table_text", () => {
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
  ])("%s", (_name, text, data) => expect(parse_table_text(text)).toEqual(data));
});

describe("format_table_text", () => {
  it("writes the normalised form, alignment colons dropped", () => {
    const data = parse_table_text("| a | b |\n| :--- | ---: |\n| 1 | 2 |");
    expect(format_table_text(data)).toBe("| a | b |\n| --- | --- |\n| 1 | 2 |");
  });
  it("a cell with a pipe and a line break reads back the same", () => {
    const data: TableData = { headers: ["h", "i"], rows: [["x|y\nz", ""]] };
    const text = format_table_text(data);
    expect(text).toBe("| h | i |\n| --- | --- |\n| x\\|y<br>z |  |");
    expect(parse_table_text(text)).toEqual(data);
  });
  it("a table without rows gets one empty row", () => {
    expect(format_table_text({ headers: ["a", "b"], rows: [] })).toBe("| a | b |\n| --- | --- |\n|  |  |");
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
  ])("%j", (line, schema) => expect(parse_table_comment(line)).toEqual(schema));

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
    expect(format_table_comment(schema)).toBe(line);
    if (line) expect(format_table_comment(parse_table_comment(line)!)).toBe(line);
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
    expect(split_cell_lines(line)).toEqual([parsed]);
    expect(format_cell_line(parsed)).toBe(written);
  });
  it("splits a cell at its line breaks", () => {
    expect(split_cell_lines("a\n- b")).toEqual([
      { kind: "paragraph", text: "a" },
      { kind: "bullet", text: "b" },
    ]);
  });
});
