import { joinFrontmatter, splitFrontmatterRaw } from "../markdown/frontmatter";

// Each value is written double-quoted with "\" and '"' escaped, and line
// breaks as escapes too, so a value can never end its line early and add
// keys of its own to the space's metadata file.
function quoted(value: string): string {
  return '"' + value.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\r/g, "\\r").replace(/\n/g, "\\n") + '"';
}

// Sets the given keys in a document's frontmatter, creating the block when
// there is none; the body is kept as it is.
export function setFrontmatterFields(text: string, fields: Record<string, string | null | undefined>): string {
  const kept = Object.entries(fields).filter((entry): entry is [string, string] => !!entry[1]?.trim());
  if (kept.length === 0) return text;
  const normal = (text.startsWith("\uFEFF") ? text.slice(1) : text).replace(/\r\n/g, "\n");
  const { raw, body } = splitFrontmatterRaw(normal);
  const lines = raw === null ? [] : raw.slice(4, raw.length - 4).split("\n");
  for (const [key, value] of kept) {
    const line = key + ": " + quoted(value);
    const at = lines.findIndex((l) => l.startsWith(key + ":"));
    if (at >= 0) lines[at] = line;
    else lines.push(line);
  }
  return joinFrontmatter("---\n" + lines.join("\n") + "\n---", raw === null ? normal : body);
}
