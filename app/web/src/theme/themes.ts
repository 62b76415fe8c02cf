export type ThemeName = "sand" | "night" | "graphite";

export const THEMES: { id: ThemeName; label: string }[] = [
  { id: "sand", label: "Sand" },
  { id: "night", label: "Night" },
  { id: "graphite", label: "Graphite" },
];

export function normalizeTheme(value: unknown): ThemeName {
  if (value === "sand" || value === "night" || value === "graphite") return value;
  if (value === "dark") return "night";
  return "sand";
}

export interface ComponentTheme {
  mode: "light" | "dark";
  primary: string;
  contrastText: string;
  backgroundDefault: string;
  backgroundPaper: string;
  textPrimary: string;
  textSecondary: string;
  divider: string;
  success: string;
  warning: string;
  error: string;
  radius: number;
}

const SHARED = { success: "#1a7a3c", warning: "#d9822b", error: "#c0494a", radius: 12 };

const COMPONENT_THEMES: Record<ThemeName, ComponentTheme> = {
  sand: {
    mode: "light",
    primary: "#9c6b43",
    contrastText: "#ffffff",
    backgroundDefault: "#e7e0d2",
    backgroundPaper: "#faf6ee",
    textPrimary: "#3b352b",
    textSecondary: "#938a78",
    divider: "#e6ddcd",
    ...SHARED,
  },
  night: {
    mode: "dark",
    primary: "#c79a6a",
    contrastText: "#211d17",
    backgroundDefault: "#211d17",
    backgroundPaper: "#2b261f",
    textPrimary: "#efe7d8",
    textSecondary: "#a89e8b",
    divider: "#3c352b",
    ...SHARED,
  },
  graphite: {
    mode: "light",
    primary: "#515b68",
    contrastText: "#ffffff",
    backgroundDefault: "#e9eaec",
    backgroundPaper: "#ffffff",
    textPrimary: "#20242b",
    textSecondary: "#6b7280",
    divider: "#e2e4e8",
    ...SHARED,
  },
};

export function componentTheme(name: unknown): ComponentTheme {
  return COMPONENT_THEMES[normalizeTheme(name)];
}

export function effectiveTheme(globalTheme: unknown, spaceTheme: unknown): ThemeName {
  if (spaceTheme === "sand" || spaceTheme === "night" || spaceTheme === "graphite") return spaceTheme;
  return normalizeTheme(globalTheme);
}

export function applyFontVariables(root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--font-sans", '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif');
  root.style.setProperty("--font-mono", "ui-monospace, SFMono-Regular, Menlo, monospace");
}
