// The table benchmark's document: a 500-row, 8-column table between a
// heading and a paragraph.
export function tableDocument() {
  const columns = Array.from({ length: 8 }, (_, c) => "Column " + (c + 1));
  const lines = ["# Inventory", "", "| " + columns.join(" | ") + " |", "|" + " --- |".repeat(8)];
  for (let r = 0; r < 500; r++)
    lines.push(
      "| " + columns.map((_, c) => (c === 0 ? String((r * 7919) % 1000) : "item " + r + "-" + c)).join(" | ") + " |",
    );
  lines.push("", "A closing paragraph.");
  return lines.join("\n");
}
