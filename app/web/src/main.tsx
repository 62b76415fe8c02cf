import { createRoot } from "react-dom/client";
import "./theme/styles.css";
import { RenderErrorBoundary } from "./app/ErrorBoundary";
import { AppRoot } from "./app/AppRoot";
import { ThemeRoot } from "./theme/ThemeRoot";
import { applyFontVariables } from "./theme/themes";

applyFontVariables();
createRoot(document.getElementById("root")!).render(
  <RenderErrorBoundary>
    <ThemeRoot>
      <AppRoot />
    </ThemeRoot>
  </RenderErrorBoundary>,
);
