// The web part of the shared browser pane: an address bar, the driving and
// engine notices, and a viewport the shell lays its native view over, or
// the latest screencast frame when the user's group exists only as frames.
// While the tab's page loads a progress bar runs under the address bar; a
// load that failed is shown in place of the native view, with its code.
import { useEffect, useRef, type FormEvent } from "react";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { cancelLatestTurn, useAnyTurnLive } from "../chat/turnRouter";
import { useResourceGroups } from "../stores/ownershipStore";
import { addressTarget, pageState, panelActiveTab, shownAddress } from "./browserRules";
import { useAddressField } from "./useAddressField";
import { useEngineNotice } from "./useEngineNotice";
import { useNativeView } from "./useNativeView";
import { usePanelTabs } from "./usePanelTabs";
import { useUserFrame } from "./useUserFrame";
import "./browserPanel.css";

export function BrowserPanel() {
  const records = usePanelTabs();
  const { framed, imageRef, latestSource } = useUserFrame();
  const engineNotice = useEngineNotice();
  const groups = useResourceGroups();
  const live = useAnyTurnLive();
  const viewportRef = useRef<HTMLDivElement>(null);

  const activeTab = panelActiveTab(records, groups);
  const state = pageState(activeTab);
  // Frames, or a failed load, take the native view's place.
  const { unavailable, check } = useNativeView(viewportRef, () => framed || state === "failed");
  const field = useAddressField(shownAddress(activeTab?.url));
  // Entering frame mode, or a failed load, hides the native view through the
  // same rule; leaving them shows it again.
  useEffect(() => check(), [check, framed, state]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const url = addressTarget(field.address);
    if (url === null) return;
    callShell("browser_navigate", { url }).catch(warnShellFailure("browser_navigate"));
  };
  const navAction = (action: "back" | "forward" | "reload") =>
    callShell("browser_nav_action", { action }).catch(warnShellFailure("browser_nav_action"));
  const retry = () => {
    if (activeTab) callShell("browser_navigate", { url: activeTab.url }).catch(warnShellFailure("browser_navigate"));
  };
  const busy = !framed && (state === "loading" || (state === "starting" && unavailable === null));

  return (
    <div className="vq-browser-panel">
      <form className="vq-browser-panel__bar" onSubmit={submit}>
        <button
          type="button"
          className="vq-browser-panel__nav"
          aria-label="Back"
          title="Back"
          onClick={() => navAction("back")}
        >
          ←
        </button>
        <button
          type="button"
          className="vq-browser-panel__nav"
          aria-label="Forward"
          title="Forward"
          onClick={() => navAction("forward")}
        >
          →
        </button>
        <button
          type="button"
          className="vq-browser-panel__nav"
          aria-label="Reload"
          title="Reload"
          onClick={() => navAction("reload")}
        >
          ↻
        </button>
        <input
          ref={field.fieldRef}
          className="vq-browser-panel__address"
          aria-label="Address"
          placeholder="Search or enter address"
          value={field.address}
          onChange={(e) => field.change(e.target.value)}
          onFocus={field.focus}
          onBlur={field.leave}
        />
      </form>
      {live ? (
        <div className="vq-browser-panel__driving" role="status">
          <span className="vq-browser-panel__dot" aria-hidden="true" />
          <span>An agent is driving this page</span>
          <button className="vq-button" aria-label="Stop the agent — take control" onClick={() => cancelLatestTurn()}>
            Stop
          </button>
        </div>
      ) : null}
      {engineNotice.shown ? (
        <div className="vq-browser-panel__notice" role="status">
          <span>You’re now browsing with Chromium — sign back in to your sites.</span>
          <button className="vq-browser-panel__close" aria-label="Dismiss" onClick={engineNotice.dismiss}>
            ×
          </button>
        </div>
      ) : null}
      {busy ? <div className="vq-browser-panel__progress" role="progressbar" aria-label="Loading page" /> : null}
      <div className="vq-browser-panel__viewport" ref={viewportRef}>
        {!framed && state === "starting" ? (
          <div className="vq-browser-panel__status" role="status">
            {unavailable === null ? "Starting the browser…" : "The browser is not available: " + unavailable}
          </div>
        ) : null}
        {!framed && state === "failed" && activeTab ? (
          <div className="vq-browser-panel__failure" role="alert">
            <h2>This page couldn’t be loaded</h2>
            <p className="vq-browser-panel__failed-url">{shownAddress(activeTab.url)}</p>
            <p>
              <code className="vq-browser-panel__code">{activeTab.error}</code>
            </p>
            <button type="button" className="vq-button" onClick={retry}>
              Try again
            </button>
          </div>
        ) : null}
        {framed ? (
          <img
            ref={imageRef}
            className="vq-browser-panel__frame"
            alt="Live view of the agent's browser"
            draggable={false}
            src={latestSource}
          />
        ) : null}
      </div>
    </div>
  );
}
