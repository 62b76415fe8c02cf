// The "@date" popover: a date field and "Today" below the caret; picking
// replaces that "@date" of its block with the date as YYYY-MM-DD.
import { placeCaret, positionAt, selectionRange } from "./caret";
import { contentOf } from "./pageDom";
import { caretRect, openPopover, type Popover } from "./popover";
import { localDateText, nthDateToken } from "./menuRules";

export interface DatePopoverHost {
  page: HTMLElement;
  // Snapshot, change, commit at once.
  structural(change: () => void): void;
}

export class DatePopover {
  private popover: Popover | null = null;

  constructor(private readonly host: DatePopoverHost) {}

  // Opens for the `token`-th "@date" of the block.
  open(block: HTMLElement, token: number): void {
    this.close();
    const range = selectionRange(this.host.page);
    if (!range) return;
    const popover = openPopover(caretRect(range), {
      className: "vq-menu vq-date-popover",
      role: "dialog",
      label: "Insert date",
      prefer: "below",
      onClose: () => {
        if (this.popover === popover) this.popover = null;
      },
    });
    this.popover = popover;
    const input = document.createElement("input");
    input.type = "date";
    input.className = "vq-date-input";
    input.setAttribute("aria-label", "Pick a date");
    input.title = "Pick a date";
    input.value = localDateText(new Date());
    const today = document.createElement("button");
    today.type = "button";
    today.className = "vq-date-today";
    today.textContent = "Today";
    popover.element.append(input, today);
    const pick = (date: string) => {
      this.close();
      this.replace(block, token, date);
    };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        pick(input.value || localDateText(new Date()));
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.cancel(block);
      }
    });
    input.addEventListener("change", () => {
      if (input.value) pick(input.value);
    });
    today.addEventListener("click", () => pick(localDateText(new Date())));
    today.addEventListener("keydown", (event) => {
      if (event.key === "Escape") this.cancel(block);
    });
    popover.element.addEventListener("focusout", (event) => {
      const next = event.relatedTarget as Node | null;
      if (!next || !popover.element.contains(next)) queueMicrotask(() => this.popover === popover && this.close());
    });
    input.focus();
  }

  get isOpen(): boolean {
    return this.popover !== null;
  }

  close(): void {
    const popover = this.popover;
    this.popover = null;
    popover?.close();
  }

  private cancel(block: HTMLElement): void {
    this.close();
    const area = contentOf(block);
    if (area?.isConnected) {
      this.host.page.focus();
      placeCaret(area, Number.MAX_SAFE_INTEGER);
    }
  }

  private replace(block: HTMLElement, token: number, date: string): void {
    const area = contentOf(block);
    if (!area || !block.isConnected) return;
    const at = nthDateToken(area.textContent ?? "", token);
    this.host.page.focus();
    if (at < 0) return placeCaret(area, Number.MAX_SAFE_INTEGER);
    this.host.structural(() => {
      const start = positionAt(area, at);
      const end = positionAt(area, at + 5);
      const range = document.createRange();
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
      range.deleteContents();
      const text = document.createTextNode(date);
      range.insertNode(text);
      area.normalize();
      placeCaret(area, at + date.length);
    });
  }
}
