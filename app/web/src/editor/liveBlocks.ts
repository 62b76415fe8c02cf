// Blocks far from the view are neither laid out nor painted
// (`content-visibility: auto` in editor.css), which keeps a keystroke in a
// long document to the work of the blocks on screen. An engine lays out a
// skipped block that the selection enters only at its next frame, though:
// a caret put into a block just created or moved (or into a far one) is
// moved by WebKit to the next laid-out place at once, and a key typed before
// that frame lands elsewhere in Chromium. The top-level blocks that hold the
// selection are therefore marked live (always laid out), and laid out before
// the selection is put into them and before any edit reaches them.

const LIVE = "vq-block--live";

function topBlockOf(node: Node, page: HTMLElement): HTMLElement | null {
  let at: Node | null = node;
  while (at && at.parentNode !== page) at = at.parentNode;
  return at instanceof HTMLElement && at.classList.contains("vq-block") ? at : null;
}

// Makes the top-level blocks holding `nodes` the page's live blocks.
export function keepLive(page: HTMLElement, nodes: Node[]): void {
  const wanted: HTMLElement[] = [];
  for (const node of nodes) {
    const block = topBlockOf(node, page);
    if (block && !wanted.includes(block)) wanted.push(block);
  }
  // Found by class, not by selector: this runs on every key, and a selector
  // query walks the whole page matching every element of every block.
  const live = Array.from(page.getElementsByClassName(LIVE)).filter(
    (block): block is HTMLElement => block.parentNode === page && block instanceof HTMLElement,
  );
  if (live.length === wanted.length && wanted.every((block) => live.includes(block))) return;
  for (const block of live) if (!wanted.includes(block)) block.classList.remove(LIVE);
  const added = wanted.filter((block) => !block.classList.contains(LIVE));
  for (const block of added) block.classList.add(LIVE);
  // Reading a size lays the blocks out now rather than at the next frame.
  if (added.length) void added[0].offsetHeight;
}

// Keeps the blocks of `range` live (none when there is no range).
export function keepRangeLive(page: HTMLElement, range: Range | null): void {
  keepLive(page, range ? [range.startContainer, range.endContainer] : []);
}
