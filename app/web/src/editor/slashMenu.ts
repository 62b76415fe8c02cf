// The "/" menu: a list of block kinds at the caret, filtered by what is
// typed after the "/". The caret stays in the page; the editor hands the
// menu its keys first while it is open.
import { offsetIn, selectionRange } from "./caret";
import { contentOf } from "./pageDom";
import { caretRect, openPopover, type Popover } from "./popover";
import { slashMenuMatches, slashQuery, type SlashMenuItem } from "./menuRules";

export interface SlashMenuHost {
  page: HTMLElement;
  // Removes "/" and the query, commits, then runs the entry's action.
  pick(item: SlashMenuItem, block: HTMLElement, from: number, to: number): void;
}

export class SlashMenu {
  private popover: Popover | null = null;
  private block: HTMLElement | null = null;
  private slash = 0;
  private matches: SlashMenuItem[] = [];
  private active = 0;

  constructor(private readonly host: SlashMenuHost) {}

  get isOpen(): boolean {
    return this.popover !== null;
  }

  // Opens the menu for the "/" at `slash` of the block's content area.
  open(block: HTMLElement, slash: number): void {
    this.close();
    const range = selectionRange(this.host.page);
    if (!range) return;
    this.block = block;
    this.slash = slash;
    this.popover = openPopover(caretRect(range), {
      className: "vq-menu vq-slash-menu",
      role: "listbox",
      label: "Insert block",
      prefer: "above",
      closeOnScroll: true,
      onClose: () => {
        this.popover = null;
        this.block = null;
      },
    });
    this.popover.element.addEventListener("mousedown", (e) => e.preventDefault());
    this.matches = slashMenuMatches("");
    this.active = 0;
    this.show();
  }

  close(): void {
    this.popover?.close();
    this.popover = null;
    this.block = null;
  }

  // The caret's place relative to the "/": the query, or null to close.
  private query(): { query: string; caret: number } | null {
    const block = this.block;
    const area = block ? contentOf(block) : null;
    const range = selectionRange(this.host.page);
    if (!block || !area || !block.isConnected || !range || !range.collapsed || !area.contains(range.startContainer))
      return null;
    const caret = offsetIn(area, range.startContainer, range.startOffset);
    const query = slashQuery(area.textContent ?? "", this.slash, caret);
    return query === null ? null : { query, caret };
  }

  // Follows the text after an input or a caret move.
  update(): void {
    if (!this.popover) return;
    const found = this.query();
    if (!found) return this.close();
    const matches = slashMenuMatches(found.query);
    if (matches.map((m) => m.id).join() !== this.matches.map((m) => m.id).join()) {
      this.matches = matches;
      this.active = 0;
      this.show();
    }
  }

  private show(): void {
    const element = this.popover!.element;
    element.replaceChildren();
    if (!this.matches.length) {
      const none = document.createElement("div");
      none.className = "vq-menu__none";
      none.textContent = "No matching blocks";
      element.append(none);
    }
    this.matches.forEach((item, index) => {
      const option = document.createElement("div");
      option.className = "vq-menu__item vq-slash-item" + (index === this.active ? " is-active" : "");
      option.setAttribute("role", "option");
      option.setAttribute("aria-selected", String(index === this.active));
      option.dataset.id = item.id;
      option.textContent = item.label;
      option.addEventListener("mouseenter", () => this.highlight(index));
      option.addEventListener("click", () => this.choose(index));
      element.append(option);
    });
    this.popover!.place();
  }

  private highlight(index: number): void {
    this.active = index;
    this.popover?.element.querySelectorAll(".vq-slash-item").forEach((option, i) => {
      option.classList.toggle("is-active", i === index);
      option.setAttribute("aria-selected", String(i === index));
      if (i === index) (option as HTMLElement).scrollIntoView?.({ block: "nearest" });
    });
  }

  private choose(index: number): void {
    const item = this.matches[index];
    const block = this.block;
    const found = this.query();
    this.close();
    if (item && block && found) this.host.pick(item, block, this.slash, found.caret);
  }

  // Whether the menu took the key; Enter with no match closes the menu and
  // is left to the editor.
  onKeyDown(event: KeyboardEvent): boolean {
    if (!this.popover) return false;
    const count = this.matches.length;
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        if (count) this.highlight((this.active + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
        return true;
      case "Enter":
      case "Tab":
        if (!count) {
          this.close();
          if (event.key === "Enter") return false;
          event.preventDefault();
          return true;
        }
        event.preventDefault();
        this.choose(this.active);
        return true;
      case "Escape":
        event.preventDefault();
        this.close();
        return true;
    }
    return false;
  }
}
