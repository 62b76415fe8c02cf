// The handle beside each top-level block: "Insert block below" and a grip
// that moves the block by dragging (pointer capture, a drop line at the
// target gap) or, pressed without moving, opens the block menu.
import { closeEditorMenu, openEditorMenu, type MenuEntry } from "./editorMenu";
import { blockDropGap, blockStyleOf, canTurnInto, STYLE_LABELS, TURN_INTO_STYLES, type BlockStyle } from "./menuRules";
import { isSection, topBlockOf, topBlocks } from "./sections";

export interface BlockHandlesHost {
  page: HTMLElement;
  // Snapshot, change, commit at once.
  structural(change: () => void): void;
  insertBelow(block: HTMLElement): void;
  turnInto(block: HTMLElement, style: BlockStyle): void;
  duplicate(block: HTMLElement): void;
  remove(block: HTMLElement): void;
}

// Travel in pixels before a press on the grip becomes a drag.
export const DRAG_THRESHOLD = 4;

// The vertical middle of each block on screen. The blocks of a section far
// from the view are not laid out, and measuring one would lay out its
// section (all of them, a long pause on the first move of a drag): they
// share out their section's height instead, which places them in order
// where no drop can land anyway.
function blockMiddles(blocks: HTMLElement[]): number[] {
  const view = window.innerHeight;
  const far = new Map<Element, { box: DOMRect; count: number; seen: number } | null>();
  return blocks.map((block) => {
    const section = block.parentElement;
    if (isSection(section)) {
      let entry = far.get(section);
      if (entry === undefined) {
        const box = section.getBoundingClientRect();
        entry = box.bottom < -view || box.top > 2 * view ? { box, count: section.childElementCount, seen: 0 } : null;
        far.set(section, entry);
      }
      if (entry) return entry.box.top + ((entry.seen++ + 0.5) * entry.box.height) / entry.count;
    }
    const box = block.getBoundingClientRect();
    return box.top + box.height / 2;
  });
}

export class BlockHandles {
  private readonly gutter: HTMLElement;
  private readonly line: HTMLElement;
  private current: HTMLElement | null = null;
  private dragging = false;
  private readonly detach: (() => void)[] = [];

  constructor(
    private readonly holder: HTMLElement,
    private readonly host: BlockHandlesHost,
  ) {
    this.gutter = document.createElement("div");
    this.gutter.className = "vq-block-gutter";
    this.gutter.hidden = true;
    const add = document.createElement("button");
    add.type = "button";
    add.className = "vq-block-add";
    add.textContent = "+";
    add.setAttribute("aria-label", "Insert block below");
    add.title = "Insert block below";
    const grip = document.createElement("button");
    grip.type = "button";
    grip.className = "vq-block-grip";
    grip.textContent = "⠿";
    grip.setAttribute("aria-label", "Drag to move block, or click for block actions");
    grip.title = "Drag to move block, or click for block actions";
    this.gutter.append(add, grip);
    this.line = document.createElement("div");
    this.line.className = "vq-drop-line";
    this.line.hidden = true;
    holder.append(this.gutter, this.line);
    add.addEventListener("mousedown", (e) => e.preventDefault());
    add.addEventListener("click", () => {
      if (this.current?.isConnected) this.host.insertBelow(this.current);
    });
    grip.addEventListener("pointerdown", (e) => this.onGripDown(e, grip));
    const onMove = (event: Event) => this.follow(event as MouseEvent);
    holder.addEventListener("mousemove", onMove);
    this.detach.push(() => holder.removeEventListener("mousemove", onMove));
    // Blocks move without the pointer moving: blocks rendered later, images
    // and formulas that load, edits above. The handle follows its block.
    if (typeof ResizeObserver === "function") {
      const layout = new ResizeObserver(() => this.follow_layout());
      layout.observe(host.page);
      this.detach.push(() => layout.disconnect());
    }
  }

  private follow_layout(): void {
    if (this.gutter.hidden || this.dragging || !this.current) return;
    if (topBlockOf(this.current, this.host.page) === this.current) this.show(this.current);
    else this.hide();
  }

  // Shows the gutter at the top-level block under the pointer.
  private follow(event: MouseEvent): void {
    if (this.dragging) return;
    const target = event.target as HTMLElement;
    if (this.gutter.contains(target)) return;
    const top = target instanceof Node ? topBlockOf(target, this.host.page) : null;
    if (!top) return;
    this.show(top);
  }

  show(block: HTMLElement): void {
    this.current = block;
    const holderRect = this.holder.getBoundingClientRect();
    const rect = block.getBoundingClientRect();
    this.gutter.hidden = false;
    this.gutter.style.top = rect.top - holderRect.top + this.holder.scrollTop + "px";
    this.gutter.style.left =
      Math.max(0, rect.left - holderRect.left + this.holder.scrollLeft - this.gutter.offsetWidth - 4) + "px";
  }

  hide(): void {
    this.gutter.hidden = true;
    this.line.hidden = true;
    this.current = null;
  }

  private onGripDown(event: PointerEvent, grip: HTMLElement): void {
    const block = this.current;
    if (!block?.isConnected || event.button !== 0) return;
    event.preventDefault();
    try {
      grip.setPointerCapture(event.pointerId);
    } catch {
      // Without the capture the drag cannot be followed: nothing moves.
      return;
    }
    const startY = event.clientY;
    const startX = event.clientX;
    let gap: number | null = null;
    this.dragging = false;
    const blocks = topBlocks(this.host.page);
    const dragged = blocks.indexOf(block);
    const move = (e: PointerEvent) => {
      if (!this.dragging && Math.hypot(e.clientX - startX, e.clientY - startY) < DRAG_THRESHOLD) return;
      this.dragging = true;
      block.classList.add("vq-block--dragging");
      const middles = blockMiddles(blocks);
      gap = blockDropGap(middles, e.clientY, dragged);
      this.showLine(blocks, gap);
    };
    const finish = (e: PointerEvent) => {
      grip.removeEventListener("pointermove", move);
      grip.removeEventListener("pointerup", finish);
      grip.removeEventListener("pointercancel", finish);
      const wasDragging = this.dragging;
      this.dragging = false;
      block.classList.remove("vq-block--dragging");
      this.line.hidden = true;
      if (e.type === "pointercancel") return;
      if (!wasDragging) return this.openMenu(block, grip);
      if (gap === null) return;
      const target = gap;
      this.host.structural(() => {
        if (target < blocks.length) blocks[target].before(block);
        else blocks[blocks.length - 1].after(block);
      });
      this.show(block);
    };
    grip.addEventListener("pointermove", move);
    grip.addEventListener("pointerup", finish);
    grip.addEventListener("pointercancel", finish);
  }

  private showLine(blocks: HTMLElement[], gap: number | null): void {
    if (gap === null) {
      this.line.hidden = true;
      return;
    }
    const holderRect = this.holder.getBoundingClientRect();
    const pageRect = this.host.page.getBoundingClientRect();
    const y =
      gap < blocks.length
        ? blocks[gap].getBoundingClientRect().top
        : blocks[blocks.length - 1].getBoundingClientRect().bottom;
    this.line.hidden = false;
    this.line.style.top = y - holderRect.top + this.holder.scrollTop - 1 + "px";
    this.line.style.left = pageRect.left - holderRect.left + "px";
    this.line.style.width = pageRect.width + "px";
  }

  // The block menu: "Turn into…" (text blocks), "Duplicate", "Delete".
  openMenu(block: HTMLElement, anchor: HTMLElement): void {
    let turning = false;
    const current = blockStyleOf(block.dataset.type, Number(block.dataset.level));
    const entries = (): MenuEntry[] => {
      if (turning)
        return [
          { label: "‹ Back", keepOpen: true, action: () => (turning = false) },
          "divider",
          ...TURN_INTO_STYLES.map((style) => ({
            label: STYLE_LABELS.find(([s]) => s === style)![1],
            checked: style === current,
            action: () => this.host.turnInto(block, style),
          })),
        ];
      return [
        ...(canTurnInto(block.dataset.type)
          ? [{ label: "Turn into…", keepOpen: true, action: () => (turning = true) }]
          : []),
        { label: "Duplicate", action: () => this.host.duplicate(block) },
        { label: "Delete", danger: true, action: () => this.host.remove(block) },
      ];
    };
    openEditorMenu(anchor, "Block actions", entries);
  }

  destroy(): void {
    closeEditorMenu();
    for (const stop of this.detach) stop();
    this.gutter.remove();
    this.line.remove();
  }
}
