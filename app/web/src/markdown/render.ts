import { createMarkdownParser } from "./markdownParser";
import { sanitise } from "./sanitise";

const marked = createMarkdownParser();

const CACHE_LIMIT = 2000;
const cache = new Map<string, string>();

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
      for (const listener of [...mathListeners]) listener();
    },
    () => {
      mathState = "absent";
    },
  );
}

// Model text to sanitised HTML: GitHub-flavoured Markdown with math. Settled
// messages render again on every list update, so results are kept a while.
export function renderMarkdown(text: string): string {
  if (mathState !== "ready" && text.includes("$")) loadMath();
  const hit = cache.get(text);
  if (hit !== undefined) return hit;
  const html = sanitise(marked.parse(text) as string);
  cache.set(text, html);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return html;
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
