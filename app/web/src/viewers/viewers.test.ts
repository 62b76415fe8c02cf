import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { displayName, viewerKind } from "./viewerKind";
import { readDelimitedText } from "./tableData";
import { formatNumber, spreadsheetCellText } from "./spreadsheetCellText";

describe("viewerKind", () => {
  it.each([
    ["/v/notes.md", "markdown"],
    ["/v/notes.MD", "markdown"],
    ["/v/page.mdx", "markdown"],
    ["/v/photo.JPEG", "image"],
    ["/v/icon.svg", "image"],
    ["/v/clip.mov", "video"],
    ["/v/song.flac", "audio"],
    ["/v/paper.pdf", "pdf"],
    ["/v/data.tsv", "csv"],
    ["/v/book.xlsm", "xlsx"],
    ["/v/letter.docx", "docx"],
    ["/v/old.doc", "office"],
    ["/v/deck.pptx", "office"],
    ["/v/bundle.tar.gz", "archive"],
    ["/v/main.rs", "code"],
    ["/v/.gitignore", "unknown"],
    ["/v/Makefile", "unknown"],
    ["/v/a.b/README", "unknown"],
    ["/v/data.parquet", "unknown"],
    ["/v/x.gitignore", "code"],
  ])("%s is %s", (path, kind) => {
    expect(viewerKind(path)).toBe(kind);
  });

  it("shows a fraction slash in a file name as a slash", () => {
    expect(displayName("/v/Q1\u2044Q2 plan.md")).toBe("Q1/Q2 plan.md");
  });
});

describe("readDelimitedText", () => {
  it("reads quotes, doubled quotes and line ends", () => {
    const t = readDelimitedText('name,note\r\nAda,"says ""hi"", twice"\nBob,"two\nlines"\n', ",");
    expect(t.headers).toEqual(["name", "note"]);
    expect(t.rows).toEqual([
      ["Ada", 'says "hi", twice'],
      ["Bob", "two\nlines"],
    ]);
    expect(t).toMatchObject({ totalRows: 2, totalColumns: 2, truncated: false });
  });

  it("keeps a quoted tab and line break of a tab-separated file in one cell", () => {
    const t = readDelimitedText('a\tb\n"x\ty\nz"\t2', "\t");
    expect(t.rows).toEqual([["x\ty\nz", "2"]]);
  });

  it("pads and cuts rows to the widest of the header and shown rows", () => {
    const t = readDelimitedText("a\n1,2,3\n4\n", ",");
    expect(t.headers).toEqual(["a", "", ""]);
    expect(t.rows).toEqual([
      ["1", "2", "3"],
      ["4", "", ""],
    ]);
    expect(t.totalColumns).toBe(3);
  });

  it("shows at most the asked rows and counts the rest", () => {
    const lines = ["n"];
    for (let i = 0; i < 1500; i++) lines.push(String(i));
    const t = readDelimitedText(lines.join("\n"), ",", 1000);
    expect(t.rows).toHaveLength(1000);
    expect(t).toMatchObject({ totalRows: 1500, truncated: true });
    expect(readDelimitedText(lines.slice(0, 60).join("\n"), ",").rows).toHaveLength(50);
  });

  it.each([
    ["", 0],
    ["h\n", 0],
    ['"a', 0],
  ])("reads %j as %i data rows", (text, rows) => {
    const t = readDelimitedText(text, ",");
    expect(t.rows).toHaveLength(rows);
  });

  it("counts rows past the shown ones as it builds them, quoted line breaks included", () => {
    const t = readDelimitedText('h\r\n1\r\n"2\n2"\r\n"3""\r\n"\n4', ",", 1);
    expect(t.rows).toEqual([["1"]]);
    expect(t).toMatchObject({ totalRows: 4, truncated: true });
    // Counting without building gives what building everything gives.
    fc.assert(
      fc.property(fc.string({ unit: fc.constantFrom("a", ",", '"', "\n", "\r", " ") }), fc.nat(4), (text, max) => {
        const all = readDelimitedText(text, ",", 1_000_000);
        const some = readDelimitedText(text, ",", max);
        expect(some.totalRows).toBe(all.totalRows);
        expect(some.truncated).toBe(all.totalRows > max);
        expect(some.headers).toEqual(all.headers.slice(0, some.totalColumns));
        some.rows.forEach((row, i) => expect(row).toEqual(all.rows[i].slice(0, some.totalColumns)));
      }),
    );
  });

  it("a quote in the middle of a field starts quoted text", () => {
    expect(readDelimitedText('h\nab"c,d"e', ",").rows).toEqual([["abc,de"]]);
  });
});

describe("spreadsheetCellText", () => {
  it.each([
    [0.1234, "0.00%", "12.34%"],
    [1234567, "#,##0", "1,234,567"],
    [1234.5, "$#,##0.00", "$1,234.50"],
    [-1234.5, "€#,##0.00;(€#,##0.00)", "-€1,234.50"],
    [0.5, "0%", "50%"],
    [2.345, "0.0", "2.3"],
    [2.5, "0", "3"],
    [1 / 3, "General", "0.333333333333"],
    [42, "", "42"],
    [0.1 + 0.2, "GENERAL", "0.3"],
    [1.23456789, "@", "1.23456789"],
  ])("%s in %j is %s", (value, format, text) => {
    expect(formatNumber(value, format)).toBe(text);
  });

  it.each([
    ["nothing", null, undefined, ""],
    ["text", "plain", undefined, "plain"],
    ["number", 3.5, undefined, "3.5"],
    ["boolean", false, undefined, "false"],
    ["date at midnight", new Date(Date.UTC(2024, 1, 29)), undefined, "2024-02-29"],
    ["date with a time", new Date(Date.UTC(2024, 1, 29, 9, 5)), "yyyy-mm-dd", "2024-02-29 09:05"],
    ["rich text", { richText: [{ text: "a" }, { text: "b" }] }, undefined, "ab"],
    ["formula without result", { formula: "SUM(A1:A2)" }, undefined, "=SUM(A1:A2)"],
    ["formula with a result", { formula: "A1/3", result: 0.25 }, "0.0%", "25.0%"],
    ["formula with an error", { formula: "1/0", result: { error: "#DIV/0!" } }, undefined, "#DIV/0!"],
    ["error", { error: "#N/A" }, undefined, "#N/A"],
    ["hyperlink", { text: "site", hyperlink: "https://a.example" }, undefined, "site"],
    ["hyperlink without text", { text: "", hyperlink: "https://a.example" }, undefined, "https://a.example"],
    ["text inside", { text: { richText: [{ text: "deep" }] } }, undefined, "deep"],
    ["number with format", 1234567, "#,##0", "1,234,567"],
    ["unknown object", { other: 1 }, undefined, ""],
  ])("%s", (_, value, format, text) => {
    expect(spreadsheetCellText(value, format)).toBe(text);
  });

  it("gives up past four levels of nesting", () => {
    let v: unknown = "core";
    for (let i = 0; i < 6; i++) v = { text: v };
    expect(spreadsheetCellText(v)).toBe("");
    let w: unknown = "core";
    for (let i = 0; i < 3; i++) w = { text: w };
    expect(spreadsheetCellText(w)).toBe("core");
  });
});
