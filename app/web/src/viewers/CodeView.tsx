// Text files other than Markdown in a code editor: line numbers, wrapped
// lines, the language found by file name, saved by the host on blur.
import { useEffect, useRef } from "react";
import { EditorState, Compartment } from "@codemirror/state";
import { EditorView, lineNumbers, keymap } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { HighlightStyle, LanguageDescription, syntaxHighlighting } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { tags as t } from "@lezer/highlight";
import { clampZoom } from "../document/editorZoom";

export interface CodeViewProps {
  value: string;
  onChange(text: string): void;
  onBlur?(text: string): void;
  fileName: string;
  zoom?: number;
}

const tokenColours = HighlightStyle.define([
  { tag: t.keyword, color: "#a347ba" },
  { tag: [t.string, t.regexp], color: "#2a8f4e" },
  { tag: t.comment, color: "var(--muted)", fontStyle: "italic" },
  { tag: [t.number, t.bool, t.null, t.atom], color: "#b5811f" },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.macroName], color: "#2f6fd0" },
  { tag: [t.typeName, t.className, t.namespace], color: "#1f8a8a" },
  { tag: [t.propertyName, t.attributeName], color: "#3a7bd5" },
  { tag: [t.tagName, t.angleBracket], color: "#c0494a" },
  { tag: [t.operator, t.punctuation, t.bracket, t.separator], color: "var(--text)" },
  { tag: [t.meta, t.annotation], color: "var(--muted)" },
  { tag: t.invalid, color: "#c0392b" },
]);

function theme(zoom: number) {
  return EditorView.theme({
    "&": { backgroundColor: "transparent", fontSize: `${0.95 * clampZoom(zoom)}rem`, height: "100%" },
    "&.cm-focused": { outline: "none" },
    ".cm-content": { lineHeight: "1.7", padding: "1.25rem 0 6rem", caretColor: "var(--accent)" },
    ".cm-cursor": { borderLeftColor: "var(--accent)" },
    ".cm-selectionBackground, &.cm-focused .cm-selectionBackground": { backgroundColor: "var(--accent-muted)" },
    ".cm-gutters": { backgroundColor: "transparent", border: "none", paddingLeft: "1.25rem" },
    ".cm-scroller": { fontFamily: "var(--font-mono)" },
  });
}

export default function CodeView({ value, onChange, onBlur, fileName, zoom = 1 }: CodeViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ onChange, onBlur });
  latest.current = { onChange, onBlur };
  const language = useRef(new Compartment());
  const look = useRef(new Compartment());

  useEffect(() => {
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          syntaxHighlighting(tokenColours),
          language.current.of([]),
          look.current.of(theme(zoom)),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc.toString());
          }),
          EditorView.domEventHandlers({
            blur: (_, v) => {
              latest.current.onBlur?.(v.state.doc.toString());
            },
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; later values come through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Text from outside (a reload from disk) replaces the document.
  useEffect(() => {
    const editor = view.current;
    if (!editor || editor.state.doc.toString() === value) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: look.current.reconfigure(theme(zoom)) });
  }, [zoom]);

  useEffect(() => {
    let gone = false;
    const found = LanguageDescription.matchFilename(languages, fileName);
    if (!found) {
      view.current?.dispatch({ effects: language.current.reconfigure([]) });
      return;
    }
    found.load().then(
      (support) => !gone && view.current?.dispatch({ effects: language.current.reconfigure(support) }),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [fileName]);

  return <div className="vq-code-view" ref={host} />;
}
