// The composer's text field with its completions (slash commands, @ spaces,
// $ skills), shared by the stream's composer and the per-thread chat: the
// arrows move through the list, Tab or Enter take the highlighted entry,
// Escape closes the list, and Enter without one sends.
import { useCallback, useEffect, useState, type KeyboardEvent, type RefObject } from "react";
import { sendRequest } from "../bridge/requests";
import { completionsFor, stripFunctionKeys, type Completion, type CompletionSources } from "./completions";

// The commands, spaces and skills the field completes, as the core lists them.
export function useCompletionSources(): CompletionSources {
  const [sources, setSources] = useState<CompletionSources>({ commands: [], spaces: [], skills: [] });
  useEffect(() => {
    let live = true;
    sendRequest("slash/commands").then(
      (r) => live && setSources((s) => ({ ...s, commands: Array.isArray(r?.commands) ? r.commands : [] })),
      () => {},
    );
    sendRequest("spaces/list").then(
      (r) =>
        live &&
        setSources((s) => ({ ...s, spaces: (r?.items ?? []).map((i) => i.slug ?? i.name ?? "").filter(Boolean) })),
      () => {},
    );
    sendRequest("skills/list").then(
      (r) => live && setSources((s) => ({ ...s, skills: (r?.items ?? []).map((i) => i.slug ?? "").filter(Boolean) })),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return sources;
}

export interface ComposerCompletions {
  list: Completion[];
  highlight: number;
  // Closes the list until the text changes again.
  dismiss: () => void;
  onChange: (text: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLTextAreaElement>) => void;
}

export function useComposerCompletions(
  input: string,
  setInput: (text: string) => void,
  sources: CompletionSources,
  submit: () => void,
): ComposerCompletions {
  const [highlight, setHighlight] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const list = dismissed ? [] : completionsFor(input, sources);
  const dismiss = useCallback(() => setDismissed(true), []);
  const onChange = (text: string) => {
    setInput(stripFunctionKeys(text));
    setDismissed(false);
    setHighlight(0);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (list.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + step + list.length) % list.length);
        return;
      }
      if (e.key === "Tab" || (e.key === "Enter" && !e.shiftKey)) {
        e.preventDefault();
        setInput(list[Math.min(highlight, list.length - 1)].apply(input));
        setHighlight(0);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissed(true);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };
  return { list, highlight, dismiss, onChange, onKeyDown };
}

export function ComposerField({
  input,
  setInput,
  completions,
  inputRef,
}: {
  input: string;
  setInput: (text: string) => void;
  completions: ComposerCompletions;
  inputRef: RefObject<HTMLTextAreaElement>;
}) {
  const { list, highlight } = completions;
  return (
    <>
      {list.length ? (
        <div className="slash" role="listbox">
          {list.map((c, i) => (
            <div
              key={c.label}
              role="option"
              aria-selected={i === highlight}
              className={"slash__item" + (i === highlight ? " is-active" : "")}
              onMouseDown={(e) => {
                e.preventDefault();
                setInput(c.apply(input));
              }}
            >
              <span className="slash__name">{c.label}</span> <span className="slash__help">{c.help}</span>
            </div>
          ))}
        </div>
      ) : null}
      <textarea
        ref={inputRef}
        className="composer__input"
        rows={Math.min(8, Math.max(1, input.split("\n").length))}
        placeholder="Describe what you need help with…  (/ commands, @ spaces, $ skills)"
        value={input}
        onChange={(e) => completions.onChange(e.target.value)}
        onKeyDown={completions.onKeyDown}
      />
    </>
  );
}
