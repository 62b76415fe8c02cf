// The state each import dialog holds, and the hooks its parts share.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../bridge/requests";
import { onFileDrop, type FileDrop } from "../bridge/shellEvents";
import { deleteFromVault, importGoogleFiles, pickGoogleFiles } from "./commands";
import type { DriveFile } from "./drive";
import { checkGoogleClient, type GoogleClient } from "./googleClient";
import { importedItemsOf, importedSomething, withoutImported, type ImportSummary } from "./importSummary";

export interface ImportStatus {
  busy: boolean;
  result: ImportSummary | null;
  error: string;
}

export const IDLE: ImportStatus = { busy: false, result: null, error: "" };

export type SetStatus = React.Dispatch<React.SetStateAction<ImportStatus>>;

export type DrivePhase = "idle" | "picking" | "importing";

// A Google Drive run: pick in the browser, then import. Each run has a
// number; answers of an abandoned run change nothing.
export function useDriveImport(client: GoogleClient, setStatus: SetStatus, onImported?: () => void) {
  const runs = useRef(0);
  const [phase, setPhase] = useState<DrivePhase>("idle");
  const [files, setFiles] = useState<DriveFile[]>([]);

  const start = useCallback(async () => {
    const run = ++runs.current;
    const current = () => run === runs.current;
    setPhase("picking");
    setStatus({ busy: true, result: null, error: "" });
    try {
      checkGoogleClient(client);
    } catch (error) {
      setPhase("idle");
      // Shown as an error object's text: "Error: ..."
      setStatus({ busy: false, result: null, error: String(error) });
      return;
    }
    try {
      const picked = await pickGoogleFiles(client);
      if (!current()) return;
      setFiles(picked.files);
      if (picked.files.length === 0) {
        setPhase("idle");
        setStatus(IDLE);
        return;
      }
      setPhase("importing");
      const answer = await importGoogleFiles(picked.accessToken, picked.files);
      if (!current()) return;
      const items = importedItemsOf(answer);
      if (items.length)
        setFiles(
          items.map((item, i) => ({ id: item.path, name: item.sourcePath, mimeType: picked.files[i]?.mimeType ?? "" })),
        );
      setPhase("idle");
      setStatus({ busy: false, result: answer, error: "" });
      if (importedSomething(answer)) onImported?.();
    } catch (error) {
      if (!current()) return;
      setPhase("idle");
      setStatus((s) => ({ ...s, busy: false, error: errorMessage(error) }));
    }
  }, [client, setStatus, onImported]);

  // Leaves any run (its command goes on; its answer is dropped).
  const reset = useCallback(() => {
    runs.current += 1;
    setPhase("idle");
    setFiles([]);
  }, []);

  return { phase, files, start, reset };
}

// Removing an imported file from the vault (to the Trash), one at a time.
export function useRemoval(setStatus: SetStatus, onImported: (() => void) | undefined, showErrors: boolean) {
  const [removing, setRemoving] = useState<string | null>(null);
  const underWay = useRef(false);
  const remove = useCallback(
    (path: string) => {
      if (underWay.current) return;
      underWay.current = true;
      setRemoving(path);
      deleteFromVault(path).then(
        () => {
          underWay.current = false;
          setRemoving(null);
          setStatus((s) => (s.result ? { ...s, result: withoutImported(s.result, path) } : s));
          onImported?.();
        },
        (error) => {
          underWay.current = false;
          setRemoving(null);
          if (showErrors) setStatus((s) => ({ ...s, error: errorMessage(error) }));
        },
      );
    },
    [setStatus, onImported, showErrors],
  );
  return { removing, remove };
}

// The file-drop subscription, only while `enabled`; `handler` sees the
// latest state through a ref.
export function useFileDrops(enabled: boolean, handler: (drop: FileDrop) => void) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    return onFileDrop((drop) => latest.current(drop));
  }, [enabled]);
}

// Highlight of a drop area while something is dragged over it.
export function useDragHighlight() {
  const [over, setOver] = useState(false);
  const handlers = {
    onDragEnter: (e: React.DragEvent) => {
      e.preventDefault();
      setOver(true);
    },
    onDragOver: (e: React.DragEvent) => {
      e.preventDefault();
      setOver(true);
    },
    onDragLeave: () => setOver(false),
    onDrop: (e: React.DragEvent) => {
      e.preventDefault();
      setOver(false);
    },
  };
  return { over, setOver, handlers };
}
