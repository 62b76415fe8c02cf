// The screencast frames of the user's browser group, when that group exists
// only as frames: once the first arrives the panel shows pictures instead
// of the native view, each new frame painted straight into the image.
import { useEffect, useRef, useState, type RefObject } from "react";
import { onShellEvent } from "../bridge/shellEvents";
import { USER_BROWSER_GROUP } from "./browserRules";

export interface UserFrame {
  // Whether the panel shows frames.
  framed: boolean;
  // The image that shows them.
  imageRef: RefObject<HTMLImageElement>;
  // The latest frame's picture as an image source, for the image's first render.
  latestSource: string | undefined;
}

const source = (data: string) => "data:image/jpeg;base64," + data;

export function useUserFrame(): UserFrame {
  const [framed, setFramed] = useState(false);
  const imageRef = useRef<HTMLImageElement>(null);
  const latest = useRef<string | undefined>(undefined);
  useEffect(
    () =>
      onShellEvent("tavolen://browser-frame", (frame) => {
        if (!frame || typeof frame.group !== "string" || typeof frame.data !== "string") return;
        if (frame.group !== USER_BROWSER_GROUP) return;
        latest.current = source(frame.data);
        if (imageRef.current) imageRef.current.src = latest.current;
        setFramed(true);
      }),
    [],
  );
  return { framed, imageRef, latestSource: latest.current };
}
