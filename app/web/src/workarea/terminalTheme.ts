// The terminal's colours, read from the theme's variables on the document.
import type { ITheme } from "@xterm/xterm";

const VARIABLES: [keyof ITheme, string, string][] = [
  ["background", "--surface", "#211d17"],
  ["foreground", "--text", "#e7e0d2"],
  ["cursor", "--accent", "#c79a6b"],
  ["selectionBackground", "--accent-muted", "rgba(199, 154, 106, 0.25)"],
  ["brightBlack", "--muted", "#a89e8b"],
];

export function terminalTheme(read: (name: string) => string): ITheme {
  const theme: ITheme = {};
  for (const [field, variable, fallback] of VARIABLES) {
    const value = read(variable).trim();
    (theme as Record<string, string>)[field] = value || fallback;
  }
  theme.cursorAccent = theme.background;
  return theme;
}

export function documentTerminalTheme(): ITheme {
  const style = getComputedStyle(document.documentElement);
  return terminalTheme((name) => style.getPropertyValue(name));
}
