// Reference definitions ("[r]: https://…") hold for the whole text, wherever
// they stand: a reference link uses the first definition of its label, even
// one further down. A text rendered in parts (blockCuts.ts) therefore hands
// every part the definitions of the whole, as the renderer would have read
// them there: each part's own are read by the renderer's block reader, and
// the parts before it win, as earlier definitions do in the whole.
import { Lexer, type Links, type Marked } from "marked";
import type { CutScan } from "./blockCuts";

// The definitions of a text, with a key that tells two sets apart.
export interface LinkDefs {
  links: Links;
  key: string;
}

// Only a text with "]:" can define a reference.
export const mayDefine = (text: string): boolean => text.includes("]:");

// The definitions a text makes, as the renderer reads them (in quotes and
// list items too).
export function definitionsOf(parser: Marked, text: string): Links {
  if (!mayDefine(text)) return Object.create(null);
  const lexer = new Lexer({ ...parser.defaults });
  lexer.blockTokens(text.replace(/\r\n|\r/g, "\n"));
  return lexer.tokens.links;
}

// The definitions of texts read in order, the first of a label winning; none
// when there are none.
export function mergeDefinitions(all: Links[]): LinkDefs | undefined {
  // Labels are the text's own: "__proto__" is a label like any other.
  const links: Links = Object.create(null);
  for (const some of all)
    for (const [label, link] of Object.entries(some)) if (!Object.hasOwn(links, label)) links[label] = link;
  const labels = Object.keys(links);
  if (labels.length === 0) return undefined;
  return { links, key: JSON.stringify(labels.map((label) => [label, links[label].href, links[label].title])) };
}

// The definitions of a text cut into parts (those its scan marked as maybe
// defining, read by `readPart`) and the pieces of the part still growing
// (read by `readText`).
export function definitionsOfCut(
  scan: Pick<CutScan, "partPieces" | "partDefs">,
  tail: readonly string[],
  readPart: (pieces: readonly string[]) => Links,
  readText: (text: string) => Links,
): LinkDefs | undefined {
  const all: Links[] = [];
  scan.partPieces.forEach((pieces, i) => {
    if (scan.partDefs[i]) all.push(readPart(pieces));
  });
  for (const piece of tail) if (mayDefine(piece)) all.push(readText(piece));
  return mergeDefinitions(all);
}

// A text rendered with the definitions of the text it is part of.
export function parseWithDefinitions(parser: Marked, text: string, defs: LinkDefs | undefined): string {
  if (!defs) return parser.parse(text) as string;
  const lexer = new Lexer({ ...parser.defaults });
  // The lexer keeps a label's first definition: those of the whole come first.
  Object.assign(lexer.tokens.links, defs.links);
  const tokens = lexer.lex(text);
  if (parser.defaults.walkTokens) parser.walkTokens(tokens, parser.defaults.walkTokens);
  return parser.parser(tokens);
}
