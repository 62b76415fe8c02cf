// A page for the browser tests and the benchmark only (never part of the
// application's bundle): document views of the paths in
// `window.__DOC_SETUP__.paths` side by side, or the browser panel in a pane
// host. `window.__DOC__` records what the views hand their host.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { DocumentView } from "../../src/document/DocumentView";
import { BrowserPanel } from "../../src/browser/BrowserPanel";
import { createMarkdownParser } from "../../src/markdown/markdownParser";
import { purify, sanitise } from "../../src/markdown/sanitise";
import "../../src/theme/styles.css";

interface Setup {
  mode?: "document" | "panel";
  paths?: string[];
}

interface Recorder {
  conflicts: [number, string | null][];
  urls: string[];
  navigations: string[];
  quotes: string[];
  setPaths(paths: string[]): void;
  setHostDisplay(display: string): void;
  unmount(): void;
}

const setup = (window as unknown as { __DOC_SETUP__?: Setup }).__DOC_SETUP__ ?? {};
const recorder: Recorder = {
  conflicts: [],
  urls: [],
  navigations: [],
  quotes: [],
  setPaths: () => undefined,
  setHostDisplay: () => undefined,
  unmount: () => undefined,
};
(window as unknown as { __DOC__: Recorder }).__DOC__ = recorder;

// Files are served by the test server under /files/ + their vault path.
const bridge = window.__TAVOLEN__ as unknown as object | undefined;
if (bridge) {
  Object.defineProperty(bridge, "convertFileSrc", {
    value: (path: string) => new URL("files" + path, location.href).href,
  });
}

function Documents() {
  const [paths, setPaths] = useState(setup.paths ?? []);
  recorder.setPaths = setPaths;
  return (
    <div style={{ display: "flex", height: "100vh" }}>
      {paths.map((path, i) => (
        <div
          key={i}
          className="test-pane"
          data-pane={i}
          style={{ flex: 1, minWidth: 0, height: "100%", position: "relative" }}
        >
          <DocumentView
            path={path}
            onConflict={(id, p) => recorder.conflicts.push([id, p])}
            onOpenUrl={(url) => recorder.urls.push(url)}
            onNavigate={(p) => recorder.navigations.push(p)}
            onQuote={(text) => recorder.quotes.push(text)}
          />
        </div>
      ))}
    </div>
  );
}

function Panel() {
  const [display, setDisplay] = useState("block");
  const [mounted, setMounted] = useState(true);
  recorder.setHostDisplay = setDisplay;
  recorder.unmount = () => setMounted(false);
  return (
    <div style={{ height: "100vh", paddingTop: 30, boxSizing: "border-box" }}>
      <div className="dock-pane-host" style={{ display, height: "100%" }}>
        {mounted ? <BrowserPanel /> : null}
      </div>
    </div>
  );
}

// Model text's HTML as the chat shows it and as the sanitiser alone hands it
// back, for the test that both read the same.
const markdown = createMarkdownParser();
(window as unknown as { __MARKDOWN__: object }).__MARKDOWN__ = {
  html: (text: string) => markdown.parse(text) as string,
  sanitise,
  purify,
};

// When the views were asked to open (the benchmark's start).
(window as unknown as { __openedAt: number }).__openedAt = performance.now();
createRoot(document.getElementById("root")!).render(setup.mode === "panel" ? <Panel /> : <Documents />);
