import type { ReactNode } from "react";

interface KeyFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  // Enter saves the key.
  onEnter: () => void;
  autoFocus?: boolean;
  // Shown under the field, inside its label (a status line).
  children?: ReactNode;
}

// A field for an API key: a password field, so the key is never shown,
// never completed from or spell-checked.
export function KeyField({ label, placeholder, value, onChange, onEnter, autoFocus, children }: KeyFieldProps) {
  return (
    <label className="vq-field">
      <span>{label}</span>
      <input
        className="vq-input"
        type="password"
        autoFocus={autoFocus}
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onEnter();
          }
        }}
      />
      {children}
    </label>
  );
}
