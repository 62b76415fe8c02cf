import type { Links } from "marked";
import { definitionsOf, parseWithDefinitions, type LinkDefs } from "./linkDefs";
import { blockReader, createMarkdownParser } from "./markdownParser";
import { sanitise } from "./sanitise";

const marked = createMarkdownParser();
// Where a long text may be cut into parts, the renderer has its say
// (blockCuts.ts).
export const readBlocks = blockReader(marked);

const CACHE_LIMIT = 2000;
const cache = new Map<string, string>();
const partCache = new Map<string, string>();

// KaTeX is large; it is fetched the first time a text contains a dollar sign,
// and everything renders again once it is there.
let mathState: "absent" | "loading" | "ready" = "absent";
let mathVersion = 0;
const mathListeners = new Set<() => void>();

export function subscribeMath(listener: () => void): () => void {
  mathListeners.add(listener);
  return () => mathListeners.delete(listener);
}
export const getMathVersion = (): number => mathVersion;

function loadMath(): void {
  if (mathState !== "absent") return;
  mathState = "loading";
  import("./math").then(
    ({ mathExtension }) => {
      marked.use(mathExtension);
      mathState = "ready";
      mathVersion++;
      cache.clear();
      partCache.clear();
      partDefinitions = new WeakMap();
      pieceDefinitions.clear();
      for (const listener of [...mathListeners]) listener();
    },
    () => {
      mathState = "absent";
    },
  );
}

// Model text to sanitised HTML: GitHub-flavoured Markdown with math. Settled
// messages render again on every list update, so results are kept a while.
// `defs`: for a part of a longer text, the reference definitions of the whole.
export function renderMarkdown(text: string, defs?: LinkDefs): string {
  if (mathState !== "ready" && text.includes("$")) loadMath();
  // Parts rendered with definitions are kept apart from whole texts; their
  // key names the definitions by their length first.
  const kept = defs ? partCache : cache;
  const key = defs ? defs.key.length + ":" + defs.key + text : text;
  const hit = kept.get(key);
  if (hit !== undefined) return hit;
  const html = sanitise(parseWithDefinitions(marked, text, defs));
  kept.set(key, html);
  if (kept.size > CACHE_LIMIT) kept.delete(kept.keys().next().value as string);
  return html;
}

// The reference definitions of a finished part (read once) and of a piece of
// the part still growing (kept a while: a growing part's earlier pieces stay
// the same from frame to frame).
let partDefinitions = new WeakMap<readonly string[], Links>();
const pieceDefinitions = new Map<string, Links>();
const PIECE_DEFINITIONS_LIMIT = 64;

export function definitionsOfPart(pieces: readonly string[]): Links {
  let links = partDefinitions.get(pieces);
  if (!links) {
    links = definitionsOf(marked, pieces.join(""));
    partDefinitions.set(pieces, links);
  }
  return links;
}

export const definitionsOfText = (text: string): Links => definitionsOf(marked, text);

export function definitionsOfPiece(text: string): Links {
  let links = pieceDefinitions.get(text);
  if (!links) {
    links = definitionsOf(marked, text);
    pieceDefinitions.set(text, links);
    if (pieceDefinitions.size > PIECE_DEFINITIONS_LIMIT)
      pieceDefinitions.delete(pieceDefinitions.keys().next().value as string);
  }
  return links;
}

// Replaces the last characters of the last non-blank text node by one span
// per character, each with its fade opacity.
export function fadeTail(root: HTMLElement, opacities: number[]): void {
  if (opacities.length === 0) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let last: Text | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node.nodeValue ?? "").trim()) last = node as Text;
  }
  if (!last) return;
  const chars = Array.from(last.nodeValue ?? "");
  const c = Math.min(opacities.length, chars.length);
  const used = opacities.slice(opacities.length - c);
  const fragment = document.createDocumentFragment();
  fragment.append(chars.slice(0, chars.length - c).join(""));
  chars.slice(chars.length - c).forEach((ch, i) => {
    const span = document.createElement("span");
    span.className = "fade-char";
    span.setAttribute("style", "opacity:" + used[i].toFixed(3));
    span.textContent = ch;
    fragment.append(span);
  });
  last.replaceWith(fragment);
}
