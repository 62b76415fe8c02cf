// A file no viewer can show: the system's thumbnail when it has one, the
// name, size and kind, and buttons to open it outside or show it in the
// file manager.
import { useEffect, useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { confirmMissing, isNotFoundError, MISSING_FILE_MESSAGE } from "../document/missingFile";
import { formatFileSize } from "../ui/formatFileSize";
import { displayName, fileExtension } from "./viewerKind";
import { statFile } from "./viewerIo";

export const NO_PREVIEW_MESSAGE = "Preview isn't available for this file type";

interface Preview {
  image: string;
  paged: boolean;
  media: boolean;
}

export function MissingFile() {
  return <div className="vq-viewer__message">{MISSING_FILE_MESSAGE}</div>;
}

export function PreviewCard({ path, message = NO_PREVIEW_MESSAGE }: { path: string; message?: string }) {
  const [size, setSize] = useState<number | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [missing, setMissing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    setSize(null);
    setPreview(null);
    setMissing(false);
    setError(null);
    statFile(path).then(
      (r) => {
        const s = (r as { size?: unknown } | null)?.size;
        if (!gone && typeof s === "number") setSize(s);
      },
      async () => {
        if (await confirmMissing(statFile, path, { gone: () => gone })) if (!gone) setMissing(true);
      },
    );
    sendRequest("fs/previewImage", { path }).then(
      (r) => {
        if (gone || !r || typeof r.image !== "string" || !r.image.startsWith("data:image/")) return;
        setPreview({ image: r.image, paged: r.paged === true, media: r.media === true });
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [path]);

  const act = (method: "fs/openExternal" | "fs/reveal") => {
    setError(null);
    sendRequest(method, { path }).catch(async (failure) => {
      try {
        await statFile(path);
      } catch (statError) {
        if (isNotFoundError(statError)) return setMissing(true);
      }
      setError(errorMessage(failure));
    });
  };

  if (missing) return <MissingFile />;
  const name = displayName(path);
  const note = preview
    ? preview.paged
      ? "First page · open in the app for the full document"
      : preview.media
        ? message
        : null
    : message;
  const ext = fileExtension(path).toUpperCase();
  const caption = [ext || null, size !== null ? formatFileSize(size) : null].filter(Boolean).join(" · ");
  return (
    <div className="vq-preview-card">
      {preview ? (
        <img className="vq-preview-card__image" src={preview.image} alt={"Preview of " + name} />
      ) : (
        <div className="vq-preview-card__icon" aria-hidden="true">
          📄
        </div>
      )}
      <div className="vq-preview-card__name">{name}</div>
      {note ? <div className="vq-preview-card__note">{note}</div> : null}
      {caption ? <div className="vq-preview-card__caption">{caption}</div> : null}
      <div className="vq-preview-card__actions">
        <button className="vq-button" onClick={() => act("fs/openExternal")}>
          Open in default app
        </button>
        <button className="vq-button" onClick={() => act("fs/reveal")}>
          Show in file manager
        </button>
      </div>
      {error ? <div className="vq-preview-card__error">{error}</div> : null}
    </div>
  );
}
