import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { ConversationHit, RecallFact, RecallSource } from "../bridge/coreMethods";
import { Dialog } from "../ui/Dialog";
import { PaletteSearch } from "./PaletteSearch";
import type { PaletteCommand } from "./paletteCommands";
import { rankCommands, relativeTime } from "./paletteScore";
import { answerCounts, usePaletteSearch, type PaletteSources } from "./usePaletteSearch";
import "./palette.css";

export interface CommandPaletteProps extends PaletteSources {
  open: boolean;
  onClose: () => void;
  commands: PaletteCommand[];
  onOpenThread: (threadId: string) => void;
  onOpenHit?: (hit: ConversationHit) => void;
  onOpenSource?: (seq: number) => void;
  onAsk?: (query: string) => void;
}

type Entry =
  | { kind: "command"; command: PaletteCommand }
  | { kind: "fact"; fact: RecallFact }
  | { kind: "source"; source: RecallSource }
  | { kind: "ask" }
  | { kind: "hit"; hit: ConversationHit };

export function CommandPalette(props: CommandPaletteProps) {
  return props.open ? <PaletteBody {...props} /> : null;
}

function PaletteBody(props: CommandPaletteProps) {
  const { onClose, commands } = props;
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [editing, setEditing] = useState<number | null>(null);
  const search = usePaletteSearch(query, props);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const now = Date.now();

  const matches = useMemo(() => rankCommands(commands, query), [commands, query]);
  const counts = answerCounts(search.answer);
  const facts = counts
    ? (search.answer!.facts ?? [])
        .filter((f) => !search.edits.get(f.id)?.deleted)
        .map((f) => ({ ...f, text: search.edits.get(f.id)?.text ?? f.text }))
    : [];
  const entries: Entry[] = [
    ...matches.map((command): Entry => ({ kind: "command", command })),
    ...(counts
      ? [
          ...facts.map((fact): Entry => ({ kind: "fact", fact })),
          ...(search.answer!.sources ?? []).map((source): Entry => ({ kind: "source", source })),
          { kind: "ask" } as Entry,
        ]
      : []),
    ...search.hits.map((hit): Entry => ({ kind: "hit", hit })),
  ];

  // A shrinking list pulls the selection back onto its last entry.
  const last = Math.max(0, entries.length - 1);
  const current = Math.min(selected, last);
  useEffect(() => {
    if (selected > last) setSelected(last);
  }, [selected, last]);
  useLayoutEffect(() => {
    listRef.current?.querySelector(".vq-palette__item.is-selected")?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const focusSearch = () => inputRef.current?.focus();
  const choose = (entry: Entry | undefined) => {
    if (!entry) return;
    switch (entry.kind) {
      case "command":
        onClose();
        entry.command.run();
        return;
      case "fact":
        setEditing(entry.fact.id);
        return;
      case "source":
        onClose();
        props.onOpenSource?.(entry.source.seq);
        return;
      case "ask":
        onClose();
        props.onAsk?.(query);
        return;
      case "hit":
        onClose();
        if (props.onOpenHit) props.onOpenHit(entry.hit);
        else props.onOpenThread(entry.hit.threadId);
    }
  };

  const answer = counts ? search.answer! : null;
  const meta = answer
    ? [
        answer.lastActiveTs ? "last discussed " + relativeTime(answer.lastActiveTs, now) : "",
        answer.summaryTs ? "page updated " + relativeTime(answer.summaryTs, now) : "",
      ]
        .filter(Boolean)
        .join(" · ")
    : "";
  const nothingRemembered =
    search.recallOn && search.answer?.kind === "none" && search.hits.length === 0 && matches.length === 0;
  const loading = search.recalling;

  let index = 0;
  const item = (entry: Entry, key: string, content: ReactNode, extra = "") => {
    const at = index++;
    return (
      <div
        key={key}
        role="option"
        aria-selected={at === current}
        className={"vq-palette__item " + extra + (at === current ? " is-selected" : "")}
        onMouseMove={() => at !== current && setSelected(at)}
        onClick={() => choose(entry)}
      >
        {content}
      </div>
    );
  };

  return (
    <Dialog
      title={null}
      open
      onClose={editing === null ? onClose : () => setEditing(null)}
      className="vq-palette"
      backdropClassName="vq-palette__backdrop"
    >
      <PaletteSearch
        ref={inputRef}
        placeholder="Search or run a command…"
        label="Command palette search"
        query={query}
        onQuery={setQuery}
        count={entries.length}
        current={current}
        onSelect={setSelected}
        onChoose={() => choose(entries[current])}
      />
      <div
        ref={listRef}
        className="vq-palette__list"
        role="listbox"
        style={{ maxHeight: search.recallOn ? "56vh" : "50vh" }}
      >
        {entries.map((entry) =>
          entry.kind === "command" ? item(entry, "c-" + entry.command.id, entry.command.title) : null,
        )}
        {loading ? <div className="vq-palette__remembering">remembering…</div> : null}
        {answer ? (
          <div className="vq-palette__answer">
            <div className="vq-palette__answer-title">{answer.title}</div>
            <div className="vq-palette__answer-summary">{answer.summary}</div>
            {meta ? <div className="vq-palette__meta">{meta}</div> : null}
          </div>
        ) : null}
        {entries.map((entry) => {
          if (entry.kind === "fact") {
            const f = entry.fact;
            return item(
              entry,
              "f-" + f.id,
              editing === f.id ? (
                <FactEditor
                  text={f.text}
                  onDone={(text) => {
                    setEditing(null);
                    if (text !== null) search.commitEdit(f.id, f.text, text);
                    focusSearch();
                  }}
                />
              ) : (
                <>
                  <span className="vq-palette__badge">{f.kind}</span>
                  <span className="vq-palette__fact-text">{f.text}</span>
                  <span className="vq-palette__fact-actions">
                    <button
                      className="vq-icon"
                      aria-label="Edit fact"
                      title="Edit"
                      onClick={(e) => {
                        e.stopPropagation();
                        setEditing(f.id);
                      }}
                    >
                      ✎
                    </button>
                    <button
                      className="vq-icon"
                      aria-label="Delete fact"
                      title="Delete"
                      onClick={(e) => {
                        e.stopPropagation();
                        search.deleteFact(f.id);
                      }}
                    >
                      🗑
                    </button>
                  </span>
                  {search.failed.has(f.id) ? (
                    <div className="vq-palette__fact-failed">couldn't save — it may have changed</div>
                  ) : null}
                </>
              ),
              "vq-palette__fact",
            );
          }
          if (entry.kind === "source") {
            const s = entry.source;
            const when = s.ts ? " · " + relativeTime(s.ts, now) : "";
            return item(
              entry,
              "s-" + s.seq,
              "from " + (s.threadTitle?.trim() || "a past conversation") + when,
              "vq-palette__source",
            );
          }
          if (entry.kind === "ask") return item(entry, "ask", "Ask Tavolen about this", "vq-palette__ask");
          return null;
        })}
        {nothingRemembered ? (
          <div className="vq-palette__empty vq-palette__none">Nothing remembered on that yet.</div>
        ) : null}
        {search.hits.length ? <div className="vq-palette__heading">In conversations</div> : null}
        {entries.map((entry) => {
          if (entry.kind !== "hit") return null;
          const h = entry.hit;
          const when = h.createdAt ? " · " + relativeTime(h.createdAt, now) : "";
          return item(
            entry,
            "h-" + h.threadId + "-" + h.turnIndex,
            <>
              <div className="vq-palette__snippet">{(h.snippet ?? "").replace(/\s+/g, " ").trim()}</div>
              <div className="vq-palette__meta">{(h.threadTitle?.trim() || "Untitled thread") + when}</div>
            </>,
            "vq-palette__hit",
          );
        })}
        {entries.length === 0 && !loading && !nothingRemembered ? (
          <div className="vq-palette__empty">No matching commands</div>
        ) : null}
      </div>
    </Dialog>
  );
}

// Enter (without Shift) commits, Escape cancels (null).
function FactEditor({ text, onDone }: { text: string; onDone: (text: string | null) => void }) {
  const [value, setValue] = useState(text);
  return (
    <input
      className="vq-input vq-palette__fact-input"
      autoFocus
      aria-label="Fact"
      value={value}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          onDone(value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.nativeEvent.stopImmediatePropagation();
          onDone(null);
        }
      }}
    />
  );
}
