import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { sendRequest } from "../bridge/requests";
import { useWebviewSuspend } from "./webviewSuspend";

export interface Onboarding {
  // Whether the onboarding flow covers the page (false until the configuration answers).
  up: boolean;
  upRef: MutableRefObject<boolean>;
  run: () => void;
  done: () => void;
}

// The onboarding flow shows until the user finished it once.
export function useOnboarding(): Onboarding {
  // Undetermined (null) until the configuration answers.
  const [onboarding, setOnboarding] = useState<boolean | null>(null);
  const up = onboarding === true;
  useWebviewSuspend(up);
  const upRef = useRef(up);
  upRef.current = up;
  useEffect(() => {
    let live = true;
    sendRequest("config/get", { key: "onboarding_done" }).then(
      (r) => live && setOnboarding(r?.value !== "true"),
      () => live && setOnboarding(false),
    );
    return () => {
      live = false;
    };
  }, []);
  const run = useRef(() => setOnboarding(true)).current;
  const done = useRef(() => setOnboarding(false)).current;
  return { up, upRef, run, done };
}
