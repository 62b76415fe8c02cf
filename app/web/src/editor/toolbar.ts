// The editor's fixed toolbar and its colour menu. Presses keep the page's
// selection (no focus taken); the host's actions restore the last
// selection inside the page first when focus moved anyway.
import { DOC_COLORS } from "../markdown/docModel";
import { openPopover, type Popover } from "./popover";
import { STYLE_LABELS, type BlockStyle } from "./menuRules";

export type ToolbarAction =
  | { kind: "style"; style: BlockStyle }
  | { kind: "mark"; mark: "bold" | "italic" | "underline" | "strikeThrough" }
  | { kind: "code" }
  | { kind: "link" }
  | { kind: "color"; attribute: "color" | "bg"; value: string | null }
  | { kind: "insert"; what: "bullet" | "ordered" | "task" | "table" | "quote" }
  | { kind: "quoteInChat" };

export interface ToolbarHost {
  run(action: ToolbarAction): void;
}

function toolButton(label: string, text: string, className = "vq-tool"): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.textContent = text;
  b.setAttribute("aria-label", label);
  b.title = label;
  // A press must not take the focus (and so the selection) from the page.
  b.addEventListener("mousedown", (e) => e.preventDefault());
  return b;
}

export class Toolbar {
  private readonly style: HTMLSelectElement;
  private readonly quote: HTMLButtonElement;
  private colors: Popover | null = null;

  constructor(
    private readonly holder: HTMLElement,
    private readonly host: ToolbarHost,
  ) {
    holder.classList.add("vq-editor-toolbar");
    holder.setAttribute("role", "toolbar");
    holder.setAttribute("aria-label", "Formatting");
    this.style = document.createElement("select");
    this.style.className = "vq-style-select";
    this.style.setAttribute("aria-label", "Text style");
    this.style.title = "Text style";
    for (const [value, label] of STYLE_LABELS)
      this.style.append(Object.assign(document.createElement("option"), { value, textContent: label }));
    this.style.addEventListener("change", () => host.run({ kind: "style", style: this.style.value as BlockStyle }));
    const marks: [string, string, ToolbarAction][] = [
      ["Bold", "B", { kind: "mark", mark: "bold" }],
      ["Italic", "I", { kind: "mark", mark: "italic" }],
      ["Underline", "U", { kind: "mark", mark: "underline" }],
      ["Strikethrough", "S", { kind: "mark", mark: "strikeThrough" }],
      ["Code", "</>", { kind: "code" }],
      ["Link", "🔗", { kind: "link" }],
    ];
    const color = toolButton("Text and highlight color", "A", "vq-tool vq-color-button");
    color.title = "Text & highlight color";
    color.addEventListener("click", () => this.toggleColors(color));
    const separator = document.createElement("span");
    separator.className = "vq-tool-separator";
    separator.setAttribute("role", "separator");
    const inserts: [string, string, ToolbarAction][] = [
      ["Bulleted list", "•", { kind: "insert", what: "bullet" }],
      ["Numbered list", "1.", { kind: "insert", what: "ordered" }],
      ["Task", "☐", { kind: "insert", what: "task" }],
      ["Table", "▦", { kind: "insert", what: "table" }],
      ["Quote", "❝", { kind: "insert", what: "quote" }],
    ];
    const buttons = [...marks, ...inserts].map(([label, text, action]) => {
      const b = toolButton(label, text);
      b.addEventListener("click", () => host.run(action));
      return b;
    });
    this.quote = toolButton("Quote in chat", "Quote in chat", "vq-tool vq-quote-in-chat");
    this.quote.hidden = true;
    this.quote.addEventListener("click", () => host.run({ kind: "quoteInChat" }));
    const spacer = document.createElement("span");
    spacer.className = "vq-tool-spacer";
    holder.replaceChildren(
      this.style,
      ...buttons.slice(0, marks.length),
      color,
      separator,
      ...buttons.slice(marks.length),
      spacer,
      this.quote,
    );
  }

  // Follows the caret: the block's style and whether text is selected.
  show(style: BlockStyle, textSelected: boolean, canQuote: boolean): void {
    if (this.style.value !== style) this.style.value = style;
    this.quote.hidden = !(textSelected && canQuote);
  }

  private toggleColors(anchor: HTMLElement): void {
    if (this.colors) return this.closeColors();
    const popover = openPopover(anchor.getBoundingClientRect(), {
      className: "vq-menu vq-color-menu",
      role: "menu",
      label: "Colors",
      prefer: "below",
      closeOnEscape: true,
      onClose: () => {
        if (this.colors === popover) this.colors = null;
      },
    });
    this.colors = popover;
    const row = (title: string, swatches: HTMLButtonElement[]) => {
      const line = document.createElement("div");
      line.className = "vq-color-row";
      const heading = document.createElement("div");
      heading.className = "vq-menu__heading";
      heading.textContent = title;
      line.append(...swatches);
      popover.element.append(heading, line);
    };
    const swatch = (label: string, className: string, action: ToolbarAction) => {
      const b = toolButton(label, "A", "vq-swatch " + className);
      b.setAttribute("role", "menuitem");
      b.addEventListener("click", () => {
        this.closeColors();
        this.host.run(action);
      });
      return b;
    };
    row("Text", [
      swatch("Text black", "vq-swatch--black", { kind: "color", attribute: "color", value: null }),
      ...DOC_COLORS.map((name) =>
        swatch("Text " + name, "vq-swatch--text-" + name, { kind: "color", attribute: "color", value: name }),
      ),
    ]);
    row(
      "Highlight",
      DOC_COLORS.map((name) =>
        swatch("Highlight " + name, "vq-swatch--bg-" + name, { kind: "color", attribute: "bg", value: name }),
      ),
    );
  }

  closeColors(): void {
    const colors = this.colors;
    this.colors = null;
    colors?.close();
  }

  destroy(): void {
    this.closeColors();
    this.holder.replaceChildren();
  }
}
