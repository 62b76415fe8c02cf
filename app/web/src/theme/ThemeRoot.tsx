import { createContext, useEffect, useState, type ReactNode } from "react";
import { componentTheme, type ComponentTheme } from "./themes";

export const ComponentThemeContext = createContext<ComponentTheme>(componentTheme("sand"));

function setControlVariables(theme: ComponentTheme): void {
  const style = document.documentElement.style;
  style.setProperty("--ctl-primary", theme.primary);
  style.setProperty("--ctl-contrast", theme.contrastText);
  style.setProperty("--ctl-paper", theme.backgroundPaper);
  style.setProperty("--ctl-text", theme.textPrimary);
  style.setProperty("--ctl-text2", theme.textSecondary);
  style.setProperty("--ctl-divider", theme.divider);
  style.setProperty("--ctl-error", theme.error);
  style.colorScheme = theme.mode;
}

// Follows "data-theme" on the document element and hands the stock controls
// the matching theme.
export function ThemeRoot({ children }: { children: ReactNode }) {
  const read = () => componentTheme(document.documentElement.getAttribute("data-theme"));
  const [theme, setTheme] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setTheme(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  useEffect(() => setControlVariables(theme), [theme]);
  return <ComponentThemeContext.Provider value={theme}>{children}</ComponentThemeContext.Provider>;
}
