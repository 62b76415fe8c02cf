import { forwardRef, type KeyboardEvent } from "react";

interface PaletteSearchProps {
  placeholder: string;
  label: string;
  query: string;
  onQuery: (query: string) => void;
  // The rows below the field, the selected one, and how to select and choose one.
  count: number;
  current: number;
  onSelect: (index: number) => void;
  onChoose: () => void;
}

// The search field of the command palette and of quick open: typing starts
// the selection again at the first row, the arrow keys move it and Enter
// chooses the selected row.
export const PaletteSearch = forwardRef<HTMLInputElement, PaletteSearchProps>(function PaletteSearch(
  { placeholder, label, query, onQuery, count, current, onSelect, onChoose },
  ref,
) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      onSelect(Math.min(current + 1, Math.max(0, count - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      onSelect(Math.max(current - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      onChoose();
    }
  };
  return (
    <input
      ref={ref}
      className="vq-input vq-palette__search"
      autoFocus
      autoComplete="off"
      spellCheck={false}
      placeholder={placeholder}
      aria-label={label}
      value={query}
      onChange={(e) => {
        onQuery(e.target.value);
        onSelect(0);
      }}
      onKeyDown={onKeyDown}
    />
  );
});
