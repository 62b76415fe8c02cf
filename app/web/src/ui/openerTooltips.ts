// A tooltip is the title of the element under the pointer, and it stays up
// while the pointer rests there (or comes back after the press that opened a
// menu), covering the first items of the menu that element opened. While a
// menu is open, its opener and the titled elements around it lend their
// titles to the menu; they get them back when it closes.

// The element a menu opened from, and every ancestor of it with a title.
function titledChain(opener: Element | null): Element[] {
  const chain: Element[] = [];
  for (let e = opener; e; e = e.parentElement) if (e.hasAttribute("title")) chain.push(e);
  return chain;
}

// Takes the titles away; the returned function puts back those that no one
// has set again in the meantime.
export function holdOpenerTooltips(opener: Element | null): () => void {
  const held = titledChain(opener).map((element) => {
    const title = element.getAttribute("title") ?? "";
    element.removeAttribute("title");
    return { element, title };
  });
  return () => {
    for (const { element, title } of held) if (!element.hasAttribute("title")) element.setAttribute("title", title);
  };
}

// The element under a point the menu opened at (a context menu), if any.
export function elementAt(x: number, y: number): Element | null {
  return typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
}
