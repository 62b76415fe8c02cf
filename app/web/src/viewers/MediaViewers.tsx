// Images, video and audio straight from the asset protocol; what the
// webview cannot decode falls back to the preview card.
import { useEffect, useState } from "react";
import { assetUrl } from "../bridge/framework";
import { PreviewCard } from "./PreviewCard";
import { displayName } from "./viewerKind";

const FAILED = "Couldn't open this file";
type Load = "loading" | "ready" | "failed";

function useLoad(path: string): [Load, (s: Load) => void] {
  const [state, setState] = useState<Load>("loading");
  useEffect(() => setState("loading"), [path]);
  return [state, setState];
}

export function ImageViewer({ path }: { path: string }) {
  const [state, setState] = useLoad(path);
  if (state === "failed") return <PreviewCard path={path} message={FAILED} />;
  return (
    <div className="vq-image-viewer">
      <img
        key={path}
        src={assetUrl(path)}
        alt={displayName(path)}
        style={{ visibility: state === "ready" ? "visible" : "hidden" }}
        ref={(img) => {
          // An image already complete when attached fires no load event.
          if (img && img.complete && state === "loading") setState(img.naturalWidth > 0 ? "ready" : "failed");
        }}
        onLoad={() => setState("ready")}
        onError={() => setState("failed")}
      />
      {state === "loading" ? <div className="vq-viewer__loading">loading…</div> : null}
    </div>
  );
}

export function VideoViewer({ path }: { path: string }) {
  const [state, setState] = useLoad(path);
  if (state === "failed") return <PreviewCard path={path} message={FAILED} />;
  return (
    <div className="vq-video-viewer">
      <video
        key={path}
        src={assetUrl(path)}
        title={displayName(path)}
        controls
        style={{ visibility: state === "ready" ? "visible" : "hidden" }}
        ref={(video) => {
          if (!video || state !== "loading") return;
          if (video.error) setState("failed");
          else if (video.readyState >= 3) setState("ready");
        }}
        onCanPlay={() => setState("ready")}
        onError={() => setState("failed")}
      />
      {state === "loading" ? <div className="vq-viewer__loading">loading…</div> : null}
    </div>
  );
}

export function AudioViewer({ path }: { path: string }) {
  const [state, setState] = useLoad(path);
  if (state === "failed") return <PreviewCard path={path} message={FAILED} />;
  return (
    <div className="vq-audio-viewer">
      <div className="vq-audio-viewer__box">
        <div className="vq-audio-viewer__icon" aria-hidden="true">
          ♫
        </div>
        <div className="vq-audio-viewer__name">{displayName(path)}</div>
        <audio
          key={path}
          src={assetUrl(path)}
          controls
          ref={(audio) => {
            if (!audio || state !== "loading") return;
            if (audio.error) setState("failed");
            else if (audio.readyState >= 3) setState("ready");
          }}
          onCanPlay={() => setState("ready")}
          onError={() => setState("failed")}
        />
        {state === "loading" ? <div className="vq-viewer__loading">loading…</div> : null}
      </div>
    </div>
  );
}
