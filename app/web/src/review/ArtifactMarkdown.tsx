// A saved artifact as Markdown. A long one is rendered in parts, the first
// at once and each further part as it comes near the visible area, so that
// a result of a megabyte opens as quickly as a short one.
import { memo, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { PARTED_FROM_CHARS, SHORTEST_PART_CHARS, emptyScan, scanCuts, textParts } from "../markdown/blockCuts";
import { Markdown } from "../chat/MessageBody";
import { mergeDefinitions } from "../markdown/linkDefs";
import { definitionsOfText, readBlocks } from "../markdown/render";

const FIRST_PARTS = 2;
const MORE_PARTS = 2;
// How far below the visible area the next parts are already rendered.
const AHEAD_PX = 1500;

const Part = memo(Markdown);

export function ArtifactMarkdown({
  text,
  scrollRoot,
  onOpenUrl,
}: {
  text: string;
  scrollRoot: RefObject<HTMLElement>;
  onOpenUrl: (href: string) => void;
}) {
  const parts = useMemo(
    () =>
      text.length < PARTED_FROM_CHARS
        ? [text]
        : textParts(
            text,
            scanCuts(emptyScan(), text, SHORTEST_PART_CHARS, text.length, SHORTEST_PART_CHARS, readBlocks).cuts,
          ),
    [text],
  );
  // Each part renders with the reference definitions of the whole text.
  const defs = useMemo(() => (parts.length > 1 ? mergeDefinitions(parts.map(definitionsOfText)) : undefined), [parts]);
  const [shown, setShown] = useState(FIRST_PARTS);
  const [shownFor, setShownFor] = useState(parts);
  if (shownFor !== parts) {
    setShownFor(parts);
    setShown(FIRST_PARTS);
  }
  const sentinel = useRef<HTMLDivElement>(null);
  const more = shown < parts.length;
  useEffect(() => {
    const node = sentinel.current;
    if (!more || !node) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setShown((n) => n + MORE_PARTS);
      },
      { root: scrollRoot.current, rootMargin: `0px 0px ${AHEAD_PX}px 0px` },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [more, shown, scrollRoot]);
  return (
    <div className="md vq-review__artifact">
      {parts.slice(0, shown).map((part, i) => (
        <Part key={i} text={part} className="md-part" defs={defs} onOpenUrl={onOpenUrl} />
      ))}
      {more ? <div ref={sentinel} className="vq-review__artifact-more" aria-hidden="true" /> : null}
    </div>
  );
}
