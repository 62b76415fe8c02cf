// The "@date" popover: a date field and "Today" below the caret; picking
// replaces that "@date" of its block with the date as YYYY-MM-DD.
import { place_caret, position_at, selection_range } from "./caret";
import { content_of } from "./pageDom";
import { caret_rect, open_popover, type Popover } from "./popover";
import { local_date_text, nth_date_token } from "./menuRules";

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
    const range = selection_range(this.host.page);
    if (!range) return;
    const popover = open_popover(caret_rect(range), {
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
    input.value = local_date_text(new Date());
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
        pick(input.value || local_date_text(new Date()));
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.cancel(block);
      }
    });
    input.addEventListener("change", () => {
      if (input.value) pick(input.value);
    });
    today.addEventListener("click", () => pick(local_date_text(new Date())));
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
    const area = content_of(block);
    if (area?.isConnected) {
      this.host.page.focus();
      place_caret(area, Number.MAX_SAFE_INTEGER);
    }
  }

  private replace(block: HTMLElement, token: number, date: string): void {
    const area = content_of(block);
    if (!area || !block.isConnected) return;
    const at = nth_date_token(area.textContent ?? "", token);
    this.host.page.focus();
    if (at < 0) return place_caret(area, Number.MAX_SAFE_INTEGER);
    this.host.structural(() => {
      const start = position_at(area, at);
      const end = position_at(area, at + 5);
      const range = document.createRange();
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
      range.deleteContents();
      const text = document.createTextNode(date);
      range.insertNode(text);
      area.normalize();
      place_caret(area, at + date.length);
    });
  }
}
