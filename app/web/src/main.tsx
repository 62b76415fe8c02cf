import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./theme/styles.css";
import { RenderErrorBoundary } from "./app/ErrorBoundary";
import { AppRoot } from "./app/AppRoot";
import { ThemeRoot } from "./theme/ThemeRoot";
import { applyFontVariables } from "./theme/themes";

applyFontVariables();
// The first render and its effects run at once, in this task: the start-up
// requests (the conversation's history among them) leave before the first
// frame, and answers already at hand show in that frame instead of the next.
const root = createRoot(document.getElementById("root")!);
flushSync(() =>
  root.render(
    <RenderErrorBoundary>
      <ThemeRoot>
        <AppRoot />
      </ThemeRoot>
    </RenderErrorBoundary>,
  ),
);
