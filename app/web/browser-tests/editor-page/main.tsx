// A page for the browser tests only (never part of the application's
// bundle): one BlockEditor with a recorder of what it hands its host.
// `window.__EDITOR_SETUP__` (set before load) gives the first text and the
// document path; `window.__EDITOR__` records and drives it.
import { useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { BlockEditor } from "../../src/editor/BlockEditor";

interface Recorder {
  changes: string[];
  blurs: (string | null)[];
  quotes: string[];
  clipboard: string[];
  urls: string[];
  links: string[];
  setValue(text: string): void;
  flush(): string | undefined;
}

const setup = (window as unknown as { __EDITOR_SETUP__?: { value?: string; docPath?: string } }).__EDITOR_SETUP__ ?? {};
const recorder: Recorder = {
  changes: [],
  blurs: [],
  quotes: [],
  clipboard: [],
  urls: [],
  links: [],
  setValue: () => undefined,
  flush: () => undefined,
};
(window as unknown as { __EDITOR__: Recorder }).__EDITOR__ = recorder;
// The fake bridge has neither a clipboard nor the asset protocol.
const bridge = window.__TAVOLEN__ as unknown as object | undefined;
if (bridge) {
  Object.defineProperty(bridge, "clipboard", {
    value: { writeText: (text: string) => Promise.resolve(void recorder.clipboard.push(text)) },
  });
  Object.defineProperty(bridge, "convertFileSrc", {
    value: (path: string) => "data:image/gif;base64,R0lGODlhAQABAAAAACw=#" + encodeURIComponent(path),
  });
}

function Page() {
  const [value, setValue] = useState(setup.value ?? "");
  const flushRef = useRef<(() => string | undefined) | null>(null);
  recorder.setValue = setValue;
  recorder.flush = () => flushRef.current?.();
  return (
    <div style={{ height: "100vh" }}>
      <BlockEditor
        value={value}
        docPath={setup.docPath ?? "notes/plan.md"}
        flushRef={flushRef}
        onChange={(text) => {
          recorder.changes.push(text);
          setValue(text);
        }}
        onBlur={(text) => recorder.blurs.push(text ?? null)}
        onQuote={(text) => recorder.quotes.push(text)}
        onOpenUrl={(url) => recorder.urls.push(url)}
        onOpenLink={(target) => recorder.links.push(target)}
      />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
