// The option editor of a select column: rename, remove and add options.
// Every change is handed to the host at once (which commits); the popover
// stays open until a press outside or Escape, then the page has the focus.
import { cleanOptionLabel } from "../markdown/tables";
import { openPopover, type Popover } from "./popover";
import { addOption, pillColorIndex, PILL_COLORS, removeOption, renameOption, type Table } from "./tableRules";

export interface OptionEditorHost {
  // The table as it is now.
  read(): Table;
  // Writes a changed table (rebuild and commit).
  write(table: Table): void;
  // Back to the page once closed.
  done(): void;
}

function pill(label: string): HTMLElement {
  const span = document.createElement("span");
  span.className = "vq-pill";
  span.textContent = label;
  span.style.setProperty("--vq-pill", PILL_COLORS[pillColorIndex(label)]);
  return span;
}

// Drops ",", "]" and "|" from a field as they are typed.
function cleanWhileTyping(input: HTMLInputElement): void {
  input.addEventListener("input", () => {
    const clean = cleanOptionLabel(input.value);
    if (clean === input.value) return;
    const at = Math.max(0, (input.selectionStart ?? clean.length) - (input.value.length - clean.length));
    input.value = clean;
    input.setSelectionRange(at, at);
  });
}

export function openOptionEditor(anchor: DOMRect, column: number, host: OptionEditorHost): Popover {
  const popover = openPopover(anchor, {
    className: "vq-menu vq-option-editor",
    role: "dialog",
    label: "Options",
    prefer: "below",
    onClose: () => host.done(),
  });
  const root = popover.element;
  const message = document.createElement("div");
  message.className = "vq-option-message";
  message.setAttribute("role", "alert");
  const say = (text: string) => (message.textContent = text);
  // Before the fields' own handlers, which may show a new message.
  root.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        popover.close();
        return;
      }
      say("");
    },
    true,
  );

  const render = (focusAdd: boolean) => {
    const table = host.read();
    const spec = table.schema.columns[column];
    const options = spec?.kind === "select" ? (spec.options ?? []) : [];
    const title = document.createElement("div");
    title.className = "vq-menu__heading";
    title.textContent = spec?.multi ? "Options (multi-select)" : "Options";
    const list = document.createElement("div");
    list.className = "vq-option-list";
    if (!options.length) {
      const none = document.createElement("div");
      none.className = "vq-menu__none";
      none.textContent = "No options yet";
      list.append(none);
    }
    for (const { label } of options) {
      const row = document.createElement("div");
      row.className = "vq-option-row";
      const name = document.createElement("input");
      name.type = "text";
      name.value = label;
      name.setAttribute("aria-label", "Rename option " + label);
      cleanWhileTyping(name);
      let settled = false;
      const rename = () => {
        if (settled || !root.isConnected) return;
        const result = renameOption(host.read(), column, label, name.value);
        if (!result) return;
        if ("error" in result) {
          say(result.error);
          return;
        }
        settled = true;
        const wanted = cleanOptionLabel(name.value).trim();
        if (!wanted || wanted === label) {
          name.value = label;
          settled = false;
          return;
        }
        host.write(result.table);
        render(false);
      };
      name.addEventListener("keydown", (event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          rename();
        }
      });
      name.addEventListener("blur", rename);
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "vq-option-remove";
      remove.textContent = "×";
      remove.setAttribute("aria-label", "Remove option " + label);
      remove.addEventListener("click", () => {
        const next = removeOption(host.read(), column, label);
        if (!next) return;
        settled = true;
        host.write(next);
        render(false);
      });
      row.append(pill(label), name, remove);
      list.append(row);
    }
    const add = document.createElement("input");
    add.type = "text";
    add.placeholder = "Add an option…";
    add.setAttribute("aria-label", "Add option");
    cleanWhileTyping(add);
    const addButton = document.createElement("button");
    addButton.type = "button";
    addButton.className = "vq-option-add";
    addButton.textContent = "Add";
    const refresh = () => (addButton.disabled = cleanOptionLabel(add.value).trim() === "");
    add.addEventListener("input", refresh);
    refresh();
    const append = () => {
      const result = addOption(host.read(), column, add.value);
      if (!result) return;
      if ("error" in result) {
        say(result.error);
        return;
      }
      host.write(result.table);
      render(true);
    };
    add.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        append();
      }
    });
    addButton.addEventListener("click", append);
    const adder = document.createElement("div");
    adder.className = "vq-option-row";
    adder.append(add, addButton);
    root.replaceChildren(title, list, adder, message);
    popover.place();
    // A field or button that held the focus may be gone: the add field takes it.
    if (focusAdd || !root.contains(document.activeElement)) add.focus();
  };
  render(true);
  return popover;
}
