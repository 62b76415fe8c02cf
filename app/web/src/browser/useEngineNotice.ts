// The notice that the pane now browses with Chromium, shown until the user
// dismisses it once.
import { useEffect, useState } from "react";
import { sendRequest } from "../bridge/requests";

export function useEngineNotice(): { shown: boolean; dismiss(): void } {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let gone = false;
    const value = (key: string) =>
      sendRequest("config/get", { key }).then(
        (r) => r?.value,
        () => undefined,
      );
    Promise.all([value("browser.engine"), value("browser.relogin.dismissed")]).then(([engine, dismissed]) => {
      if (!gone && engine === "chromium" && dismissed !== true) setShown(true);
    });
    return () => {
      gone = true;
    };
  }, []);
  const dismiss = () => {
    setShown(false);
    sendRequest("config/set", { key: "browser.relogin.dismissed", value: true }).catch(() => {});
  };
  return { shown, dismiss };
}
