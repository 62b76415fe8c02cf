// The hint an empty block shows in place of its text.
export function placeholderFor(block: HTMLElement, active: boolean): string {
  switch (block.dataset.type) {
    case "paragraph":
      return active ? "Type '/' for commands" : "";
    case "heading":
      return "Heading " + (block.dataset.level ?? "1");
    case "quote":
      return "Quote";
    case "callout": {
      const names: Record<string, string> = {
        note: "Note",
        info: "Info",
        tip: "Tip",
        warning: "Warning",
        danger: "Danger",
      };
      return names[block.dataset.variant ?? ""] ?? "Callout";
    }
    case "toggle":
      return "Toggle";
  }
  return "";
}
