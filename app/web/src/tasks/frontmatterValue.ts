// How one frontmatter value of a task file is written and read back.
//
// The files are read by the interface's line reader below and by the core's
// YAML reader, so a value is written plain only when YAML reads the line back
// as the same text: "waiting: legal", "#x", "- a", "true" or "0012" written
// plain would become a nested map, a comment, a list, a boolean or a number
// (or a file the core rejects). Everything else is written double-quoted on
// one line, escaped as YAML escapes it, and read back through those escapes.
import YAML from "yaml";

// Keys whose text is always written quoted.
const ALWAYS_QUOTED = new Set(["title", "workstream"]);

// Characters a line reader could take for the end of a line, or drop: the C0
// controls, DEL, NEL, and the line and paragraph separators. Always escaped.
// eslint-disable-next-line no-control-regex -- the control characters are what it finds
const LINE_HAZARDS = /[\x00-\x1f\x7f\x85\u2028\u2029]/u;

function needsQuotes(key: string, text: string): boolean {
  return (
    ALWAYS_QUOTED.has(key) ||
    LINE_HAZARDS.test(text) ||
    text === "" ||
    text !== text.trim() ||
    text.includes('"') ||
    text.includes("\n") ||
    !readsBackPlain(key, text)
  );
}

// Whether YAML reads "key: text" as the key with exactly this text.
function readsBackPlain(key: string, text: string): boolean {
  try {
    const read: unknown = YAML.parse(`${key}: ${text}`);
    return typeof read === "object" && read !== null && (read as Record<string, unknown>)[key] === text;
  } catch {
    return false;
  }
}

const NAMED_ESCAPES: Record<string, string> = { '"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r" };

function escapeCharacter(ch: string): string {
  const named = NAMED_ESCAPES[ch];
  if (named !== undefined) return named;
  const code = ch.charCodeAt(0);
  return code <= 0xff ? `\\x${code.toString(16).padStart(2, "0")}` : `\\u${code.toString(16).padStart(4, "0")}`;
}

// The double-quoted form, on one line: backslash and quote escaped, and every
// line hazard as a YAML escape that the core's YAML reader and the line
// reader below both read (a NUL as \x00).
export function quoteValue(text: string): string {
  // eslint-disable-next-line no-control-regex -- the control characters are what it finds
  return `"${text.replace(/["\\\x00-\x1f\x7f\x85\u2028\u2029]/gu, escapeCharacter)}"`;
}

// The text of a value line: numbers as digits, true as "true", text plain or
// quoted as above.
export function formatValue(key: string, value: FrontmatterValue): string {
  if (typeof value === "number") return String(value);
  if (typeof value === "boolean") return value ? "true" : "false";
  return needsQuotes(key, value) ? quoteValue(value) : value;
}

export type FrontmatterValue = string | number | boolean;

const SIMPLE_ESCAPES: Record<string, string> = {
  "0": "\0",
  a: "\x07",
  b: "\b",
  t: "\t",
  "\t": "\t",
  n: "\n",
  v: "\v",
  f: "\f",
  r: "\r",
  e: "\x1b",
  " ": " ",
  '"': '"',
  "/": "/",
  "\\": "\\",
  N: "\u0085",
  _: "\u00a0",
  L: "\u2028",
  P: "\u2029",
};

const HEX_LENGTHS: Record<string, number> = { x: 2, u: 4, U: 8 };

// Reads the escapes of a double-quoted value. An escape YAML does not know
// keeps its backslash, so a hand-written path such as "C:\work" reads as
// written; nothing here throws.
export function unescapeDoubleQuoted(inner: string): string {
  let out = "";
  for (let i = 0; i < inner.length; i++) {
    const ch = inner[i];
    if (ch !== "\\" || i + 1 >= inner.length) {
      out += ch;
      continue;
    }
    const next = inner[i + 1];
    const simple = SIMPLE_ESCAPES[next];
    if (simple !== undefined) {
      out += simple;
      i++;
      continue;
    }
    const digits = HEX_LENGTHS[next];
    const hex = digits ? inner.slice(i + 2, i + 2 + digits) : "";
    const code = digits && /^[0-9a-fA-F]+$/.test(hex) && hex.length === digits ? parseInt(hex, 16) : NaN;
    if (!Number.isNaN(code) && code <= 0x10ffff) {
      out += String.fromCodePoint(code);
      i += 1 + digits;
      continue;
    }
    out += ch;
  }
  return out;
}

// A value as the line reader reads it: blanks (spaces and tabs, as YAML
// counts them) trimmed; double quotes removed with their escapes read; single
// quotes removed with '' read as one quote.
export function unquoteValue(raw: string): string {
  const value = raw.replace(/^[ \t]+|[ \t]+$/g, "");
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return unescapeDoubleQuoted(value.slice(1, -1));
  }
  if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) {
    return value.slice(1, -1).replaceAll("''", "'");
  }
  return value;
}
