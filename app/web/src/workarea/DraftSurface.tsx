// A new file's body in the block editor, before the file has a name.
import { useState } from "react";
import { BlockEditor } from "../editor/BlockEditor";
import type { DraftFlush } from "./draftBodies";

export function DraftSurface({
  dir,
  flushRef,
  onChange,
}: {
  dir: string;
  flushRef: DraftFlush;
  onChange: (text: string) => void;
}) {
  const [value, setValue] = useState("");
  return (
    <BlockEditor
      value={value}
      docPath={dir + "/untitled.md"}
      flushRef={flushRef}
      onChange={(text) => {
        setValue(text);
        onChange(text);
      }}
    />
  );
}
