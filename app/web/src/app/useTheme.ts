import { useCallback, useEffect, useState } from "react";
import { sendRequest } from "../bridge/requests";
import { effectiveTheme, normalizeTheme, type ThemeName } from "../theme/themes";

export function applyTheme(globalTheme: ThemeName | null, spaceTheme: string | null | undefined): void {
  if (globalTheme !== null)
    document.documentElement.setAttribute("data-theme", effectiveTheme(globalTheme, spaceTheme));
}

// The user's theme (null until the configuration answers), and a setter
// that also saves it.
export function useGlobalTheme(): [ThemeName | null, (theme: ThemeName) => void, (theme: ThemeName) => void] {
  const [globalTheme, setGlobalTheme] = useState<ThemeName | null>(null);
  useEffect(() => {
    let live = true;
    sendRequest("config/get", { key: "theme" }).then(
      (r) => live && setGlobalTheme(normalizeTheme(r?.value)),
      () => live && setGlobalTheme("sand"),
    );
    return () => {
      live = false;
    };
  }, []);
  const setTheme = useCallback((theme: ThemeName) => {
    setGlobalTheme(theme);
    sendRequest("config/set", { key: "theme", value: theme }).catch(() => {});
  }, []);
  return [globalTheme, setTheme, setGlobalTheme];
}

// The page wears the active space's theme over the user's, once both are known.
export function useAppliedTheme(
  globalTheme: ThemeName | null,
  spacesLoaded: boolean,
  spaceTheme: string | null | undefined,
): void {
  useEffect(() => {
    if (spacesLoaded) applyTheme(globalTheme, spaceTheme);
  }, [globalTheme, spacesLoaded, spaceTheme]);
}
