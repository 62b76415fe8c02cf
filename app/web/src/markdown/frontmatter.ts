// The YAML block at the top of a Markdown file, split off and put back
// without being parsed: editors show its fields but write it back unchanged.

export interface FrontmatterSplit {
  raw: string | null;
  body: string;
}

function normalise(text: string): string {
  return (text.startsWith("\uFEFF") ? text.slice(1) : text).replace(/\r\n/g, "\n");
}

// A line that looks like "key:" (letters, digits, "_" or "-") marks the block
// as metadata; a bare "---" rule followed by prose is not frontmatter.
const KEY_LINE = /^\s*[A-Za-z0-9_-]+\s*:/;

export function splitFrontmatterRaw(text: string): FrontmatterSplit {
  const normal = normalise(text);
  if (!normal.startsWith("---\n")) return { raw: null, body: text };
  const close = normal.indexOf("\n---", 3);
  if (close < 0) return { raw: null, body: text };
  const inner = normal.slice(4, close);
  if (!inner.split("\n").some((line) => KEY_LINE.test(line))) return { raw: null, body: text };
  const end = close + 4;
  return { raw: normal.slice(0, end), body: normal.slice(end).replace(/^\n+/, "") };
}

export interface FrontmatterFields {
  fields: Record<string, string> | null;
  body: string;
}

function unquote(value: string): string {
  if (value.length >= 2) {
    const first = value[0];
    if ((first === '"' || first === "'") && value.endsWith(first)) return value.slice(1, -1);
  }
  return value;
}

export function readFrontmatterFields(text: string): FrontmatterFields {
  const { raw, body } = splitFrontmatterRaw(text);
  if (raw === null) return { fields: null, body };
  const inner = raw.slice(4, raw.length - 4);
  // Without a prototype, keys such as "__proto__" or "constructor" are plain
  // fields of the file rather than the object's own machinery.
  const fields = Object.create(null) as Record<string, string>;
  let found = false;
  for (const line of inner.split("\n")) {
    const match = /^(\w+):(.*)$/.exec(line);
    if (!match) continue;
    found = true;
    fields[match[1]] = unquote(match[2].trim());
  }
  return { fields: found ? fields : null, body };
}

export function joinFrontmatter(raw: string | null, body: string): string {
  if (raw === null) return body;
  return body.trim() === "" ? raw + "\n" : raw + "\n\n" + body;
}
