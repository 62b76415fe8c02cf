// Code-block highlighting: the language is found by name or alias in the
// code editor's language list and loaded on first use; tokens are wrapped in
// spans of Lezer's token classes. Anything that fails leaves plain text.
import type { Language } from "@codemirror/language";

const loaded = new Map<string, Promise<Language | null>>();

async function findLanguage(name: string): Promise<Language | null> {
  const [{ languages }, { LanguageDescription }] = await Promise.all([
    import("@codemirror/language-data"),
    import("@codemirror/language"),
  ]);
  const description = LanguageDescription.matchLanguageName(languages, name, true);
  if (!description) return null;
  const support = await description.load();
  return support.language;
}

function languageFor(name: string): Promise<Language | null> {
  const key = name.trim().toLowerCase();
  let found = loaded.get(key);
  if (!found) {
    found = findLanguage(key).catch(() => null);
    loaded.set(key, found);
  }
  return found;
}

export interface TokenRange {
  from: number;
  to: number;
  classes: string;
}

export async function highlightTokens(source: string, languageName: string): Promise<TokenRange[] | null> {
  if (!languageName.trim()) return null;
  const language = await languageFor(languageName);
  if (!language) return null;
  const { highlightTree, classHighlighter } = await import("@lezer/highlight");
  const tree = language.parser.parse(source);
  const ranges: TokenRange[] = [];
  highlightTree(tree, classHighlighter, (from, to, classes) => ranges.push({ from, to, classes }));
  return ranges;
}

// Rebuilds `element`'s text as plain text and token spans.
export function paintTokens(element: HTMLElement, source: string, ranges: TokenRange[]): void {
  const pieces = document.createDocumentFragment();
  let at = 0;
  for (const range of ranges) {
    if (range.from > at) pieces.append(source.slice(at, range.from));
    const span = document.createElement("span");
    span.className = range.classes;
    span.textContent = source.slice(range.from, range.to);
    pieces.append(span);
    at = range.to;
  }
  if (at < source.length) pieces.append(source.slice(at));
  element.replaceChildren(pieces);
}
