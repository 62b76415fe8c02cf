// The link tools: the URL popover (a link's target, an image's address, or
// a link's text and target to edit) and the link card a plain click on a
// link opens. Links never navigate the webview: opening goes to the host.
import { allBlocks, blockOf, placeCaret, selectionRange } from "./caret";
import { applyLink, linkAround, unwrap } from "./inlineFormat";
import { caretRect, openPopover, type Popover } from "./popover";

export interface LinkToolsHost {
  page: HTMLElement;
  structural(change: () => void): void;
  openUrl(url: string): void;
  writeClipboard(text: string): Promise<unknown> | undefined;
  // Inserts Markdown at the caret (an image's "![](…)").
  insertText(text: string): void;
}

export const COPIED_MS = 1200;

// The interface's own button look; "primary" for the popover's action.
function button(label: string, className: string, primary = false): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = (primary ? "vq-button vq-button--primary " : "vq-button ") + className;
  b.textContent = label;
  return b;
}

function field(placeholder: string, value: string): HTMLInputElement {
  const input = document.createElement("input");
  input.type = "text";
  input.className = "vq-url-field";
  input.placeholder = placeholder;
  input.setAttribute("aria-label", placeholder);
  input.value = value;
  return input;
}

// Where a link is, so that it is found again after the page was rebuilt.
interface LinkPlace {
  block: number;
  href: string;
  occurrence: number;
}

export class LinkTools {
  private popover: Popover | null = null;
  private card: Popover | null = null;

  constructor(private readonly host: LinkToolsHost) {}

  close(): void {
    this.closePopover();
    this.closeCard();
  }

  private closePopover(): void {
    const popover = this.popover;
    this.popover = null;
    popover?.close();
  }

  private closeCard(): void {
    const card = this.card;
    this.card = null;
    card?.close();
  }

  private select(range: Range): void {
    this.host.page.focus();
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }

  private placeOf(link: HTMLElement): LinkPlace {
    const block = blockOf(link, this.host.page);
    const href = link.dataset.href ?? "";
    const links = block ? Array.from(block.querySelectorAll<HTMLElement>("a.vq-link")) : [];
    return {
      block: block ? allBlocks(this.host.page).indexOf(block) : -1,
      href,
      occurrence: links.filter((l) => (l.dataset.href ?? "") === href).indexOf(link),
    };
  }

  private find(link: HTMLElement, place: LinkPlace): HTMLElement | null {
    if (link.isConnected) return link;
    const block = allBlocks(this.host.page)[place.block];
    const same = block
      ? Array.from(block.querySelectorAll<HTMLElement>("a.vq-link")).filter(
          (l) => (l.dataset.href ?? "") === place.href,
        )
      : [];
    return same[place.occurrence] ?? null;
  }

  private shell(anchor: DOMRect, label: string): Popover {
    this.close();
    const popover = openPopover(anchor, {
      className: "vq-menu vq-url-popover",
      role: "dialog",
      label,
      prefer: "below",
      onClose: () => {
        if (this.popover === popover) this.popover = null;
      },
    });
    this.popover = popover;
    return popover;
  }

  // The URL popover for a link around or over the selection (mode "link")
  // or for an image address (mode "image").
  openUrl(mode: "link" | "image"): void {
    const range = selectionRange(this.host.page);
    if (!range) return;
    const saved = range.cloneRange();
    const around = linkAround(range.startContainer, this.host.page);
    const popover = this.shell(caretRect(range), mode === "image" ? "Image" : "Link");
    const input = field(mode === "image" ? "Image URL…" : "Paste or type a link…", around?.dataset.href ?? "");
    const apply = button(mode === "image" ? "Insert" : "Link", "vq-url-apply", true);
    const cancel = button("Cancel", "vq-url-cancel");
    const run = () => {
      const target = input.value.trim();
      this.closePopover();
      this.select(saved);
      if (!target) return;
      if (mode === "image") this.host.insertText("![](" + target + ")");
      else this.host.structural(() => void applyLink(saved, this.host.page, target));
    };
    const back = () => {
      this.closePopover();
      this.select(saved);
    };
    apply.addEventListener("click", run);
    cancel.addEventListener("click", back);
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        run();
      } else if (event.key === "Escape") {
        event.preventDefault();
        back();
      }
    });
    popover.element.append(input, apply, cancel);
    input.focus();
  }

  // The card of a link a plain click landed on.
  openCard(link: HTMLElement): void {
    this.close();
    const place = this.placeOf(link);
    const href = link.dataset.href ?? "";
    const card = openPopover(link.getBoundingClientRect(), {
      className: "vq-menu vq-link-card",
      role: "dialog",
      label: "Link",
      prefer: "below",
      closeOnScroll: true,
      closeOnEscape: true,
      onClose: () => {
        if (this.card === card) this.card = null;
      },
    });
    this.card = card;
    const target = button(href, "vq-link-target");
    target.title = href;
    const open = button("Open in browser", "vq-link-open");
    const copy = button("Copy link", "vq-link-copy");
    copy.title = "Copy link";
    const edit = button("Edit link", "vq-link-edit");
    const remove = button("Remove link", "vq-link-remove");
    const go = () => {
      this.closeCard();
      this.host.openUrl(href);
    };
    target.addEventListener("click", go);
    open.addEventListener("click", go);
    copy.addEventListener("click", () => {
      void this.host.writeClipboard(href);
      copy.title = "Copied";
      copy.textContent = "✓ Copied";
      window.setTimeout(() => {
        copy.title = "Copy link";
        copy.textContent = "Copy link";
      }, COPIED_MS);
    });
    edit.addEventListener("click", () => {
      const found = this.find(link, place);
      this.closeCard();
      if (found) this.openEdit(found);
    });
    remove.addEventListener("click", () => {
      const found = this.find(link, place);
      this.closeCard();
      if (!found) return;
      this.host.page.focus();
      this.host.structural(() => {
        const last = found.lastChild;
        unwrap(found);
        if (last) {
          const range = document.createRange();
          range.setStartAfter(last);
          range.collapse(true);
          this.select(range);
        }
      });
    });
    card.element.append(target, open, copy, edit, remove);
  }

  private openEdit(link: HTMLElement): void {
    const place = this.placeOf(link);
    const popover = this.shell(link.getBoundingClientRect(), "Edit link");
    const text = field("Link text…", link.textContent ?? "");
    const target = field("Paste or type a link…", link.dataset.href ?? "");
    const save = button("Save", "vq-url-apply", true);
    const cancel = button("Cancel", "vq-url-cancel");
    const run = () => {
      this.closePopover();
      const found = this.find(link, place);
      if (!found) return;
      this.host.page.focus();
      const href = target.value.trim();
      this.host.structural(() => {
        const caret = document.createRange();
        if (!href) {
          const last = found.lastChild;
          unwrap(found);
          if (last) caret.setStartAfter(last);
        } else {
          found.dataset.href = href;
          const label = text.value;
          if (label.trim() && label !== found.textContent) found.textContent = label;
          caret.setStartAfter(found);
        }
        caret.collapse(true);
        if (caret.startContainer.isConnected) this.select(caret);
      });
    };
    const back = () => {
      this.closePopover();
      const found = this.find(link, place);
      if (found) {
        this.host.page.focus();
        const area = found.closest<HTMLElement>(".vq-content, .vq-cell-text");
        if (area) placeCaret(area, Number.MAX_SAFE_INTEGER);
      }
    };
    save.addEventListener("click", run);
    cancel.addEventListener("click", back);
    for (const input of [text, target])
      input.addEventListener("keydown", (event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          run();
        } else if (event.key === "Escape") {
          event.preventDefault();
          back();
        }
      });
    popover.element.append(text, target, save, cancel);
    text.focus();
  }
}
