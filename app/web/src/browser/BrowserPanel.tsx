// The web part of the shared browser pane: an address bar, the driving and
// engine notices, and a viewport the shell lays its native view over, or
// the latest screencast frame when the user's group exists only as frames.
// While the tab's page loads a progress bar runs under the address bar; a
// load that failed is shown in place of the native view, with its code.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { flushSync } from "react-dom";
import { listen, type Unlisten } from "../bridge/framework";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { sendRequest } from "../bridge/requests";
import type { UiContextParams } from "../bridge/coreMethods";
import { cancelLatestTurn, useAnyTurnLive } from "../chat/turnRouter";
import { useResourceGroups } from "../stores/ownershipStore";
import {
  addressTarget,
  pageState,
  panelActiveTab,
  readBrowserTabs,
  shownAddress,
  USER_BROWSER_GROUP,
  type BrowserTabs,
} from "./browserRules";
import { PanePlacement } from "./panePlacement";
import "./browserPanel.css";

const CHECK_EVERY_MS = 250;

interface Frame {
  group: string;
  data: string;
  width: number;
  height: number;
}

function listenUntil(event: string, handler: (payload: unknown) => void): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listen(event, handler).then(
    (stop) => (stopped ? stop() : (unlisten = stop)),
    () => {},
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

function reportTabs(records: BrowserTabs): void {
  const browserTabs = records.tabs.map((t) => ({
    id: t.id,
    url: t.url,
    title: t.title,
    active: t.id === records.active,
  }));
  const context: UiContextParams = { browserTabs };
  if (records.activeByGroup) context.activeByGroup = records.activeByGroup;
  sendRequest("ui_context/set", context).catch(() => {});
}

export function BrowserPanel() {
  const [records, setRecords] = useState<BrowserTabs>({ tabs: [], active: 0 });
  const [address, setAddress] = useState("");
  const [editing, setEditing] = useState(false);
  const [framed, setFramed] = useState(false);
  const [engineNotice, setEngineNotice] = useState(false);
  const groups = useResourceGroups();
  const live = useAnyTurnLive();
  const viewportRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLImageElement>(null);
  const frames = useRef(new Map<string, Frame>());
  const framedRef = useRef(false);
  framedRef.current = framed;
  // Why the shell could not show the pane (no browser engine), if it said.
  const [unavailable, setUnavailable] = useState<string | null>(null);

  const activeTab = panelActiveTab(records, groups);
  const state = pageState(activeTab);
  const failedRef = useRef(false);
  failedRef.current = state === "failed";
  const activeUrl = shownAddress(activeTab?.url);
  useEffect(() => {
    if (!editing) setAddress(activeUrl);
  }, [activeUrl, editing]);
  // Leaving the field ends editing. A click into the native pane takes the
  // focus from the web view, where WebKit fires the field's "blur" but no
  // "focusout" (which React's onBlur listens to): the plain event ends it too.
  const addressRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = addressRef.current;
    if (!field) return;
    const leave = () => setEditing(false);
    field.addEventListener("blur", leave);
    return () => field.removeEventListener("blur", leave);
  }, []);

  // Tab records from the shell, reported on to the core. Each is rendered
  // before the next is read: a retried load that fails at once sends its
  // loading state and its failure back to back, and batched together the
  // old failure would simply stay, as though "Try again" had done nothing.
  useEffect(() => {
    let gone = false;
    const apply = (value: unknown) => {
      const read = readBrowserTabs(value);
      if (gone || !read) return;
      flushSync(() => setRecords(read));
      reportTabs(read);
    };
    callShell("browser_tabs").then(apply, warnShellFailure("browser_tabs"));
    const stop = listenUntil("tavolen://browser", (payload) => {
      if ((payload as { kind?: unknown } | null)?.kind === "tabs") apply(payload);
    });
    return () => {
      gone = true;
      stop();
    };
  }, []);

  // Frames of screencast groups; the user's group shows its latest at once.
  useEffect(
    () =>
      listenUntil("tavolen://browser-frame", (payload) => {
        const p = payload as Partial<Frame> | null;
        if (!p || typeof p.group !== "string" || typeof p.data !== "string") return;
        const frame: Frame = {
          group: p.group,
          data: p.data,
          width: Number(p.width) || 0,
          height: Number(p.height) || 0,
        };
        frames.current.set(frame.group, frame);
        if (frame.group !== USER_BROWSER_GROUP) return;
        if (frameRef.current) frameRef.current.src = "data:image/jpeg;base64," + frame.data;
        setFramed(true);
      }),
    [],
  );

  // The engine notice, once until dismissed.
  useEffect(() => {
    let gone = false;
    const value = (key: string) =>
      sendRequest("config/get", { key }).then(
        (r) => r?.value,
        () => undefined,
      );
    Promise.all([value("browser.engine"), value("browser.relogin.dismissed")]).then(([engine, dismissed]) => {
      if (!gone && engine === "chromium" && dismissed !== true) setEngineNotice(true);
    });
    return () => {
      gone = true;
    };
  }, []);

  // The native view's placement.
  useEffect(() => {
    const viewport = viewportRef.current!;
    const host = viewport.closest<HTMLElement>(".dock-pane-host");
    const placement = new PanePlacement({
      visible: () =>
        !framedRef.current && !failedRef.current && (!host || host.style.display !== "none") && viewport.isConnected,
      measure: () => {
        const r = viewport.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      },
      send: (message) => {
        callShell("browser_sync", { ...message }).then(
          () => setUnavailable(null),
          (error) => {
            if (message.visible) setUnavailable(String(error));
          },
        );
      },
    });
    const check = () => placement.check();
    const sizes = new ResizeObserver(check);
    sizes.observe(viewport);
    const attributes = new MutationObserver(check);
    if (host) attributes.observe(host, { attributes: true, attributeFilter: ["style", "class"] });
    const every = setInterval(() => placement.tick(), CHECK_EVERY_MS);
    const resized = () => placement.windowResized();
    const reframe = () => placement.reframe();
    const resume = () => placement.resume();
    window.addEventListener("resize", resized);
    window.addEventListener("tavolen:webview-reframe", reframe);
    window.addEventListener("tavolen:webview-resume", resume);
    check();
    placementRef.current = placement;
    return () => {
      placementRef.current = null;
      sizes.disconnect();
      attributes.disconnect();
      clearInterval(every);
      window.removeEventListener("resize", resized);
      window.removeEventListener("tavolen:webview-reframe", reframe);
      window.removeEventListener("tavolen:webview-resume", resume);
      placement.dispose();
    };
  }, []);
  const placementRef = useRef<PanePlacement | null>(null);
  // Entering frame mode, or a failed load, hides the native view through the
  // same rule; leaving them shows it again.
  useEffect(() => placementRef.current?.check(), [framed, state]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const url = addressTarget(address);
    if (url === null) return;
    callShell("browser_navigate", { url }).catch(warnShellFailure("browser_navigate"));
  };
  const navAction = (action: "back" | "forward" | "reload") =>
    callShell("browser_nav_action", { action }).catch(warnShellFailure("browser_nav_action"));
  const dismiss = () => {
    setEngineNotice(false);
    sendRequest("config/set", { key: "browser.relogin.dismissed", value: true }).catch(() => {});
  };
  const retry = () => {
    if (activeTab) callShell("browser_navigate", { url: activeTab.url }).catch(warnShellFailure("browser_navigate"));
  };
  const latestFrame = frames.current.get(USER_BROWSER_GROUP);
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
          ref={addressRef}
          className="vq-browser-panel__address"
          aria-label="Address"
          placeholder="Search or enter address"
          value={address}
          onChange={(e) => setAddress(e.target.value)}
          onFocus={() => setEditing(true)}
          onBlur={() => {
            setEditing(false);
            setAddress(activeUrl);
          }}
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
      {engineNotice ? (
        <div className="vq-browser-panel__notice" role="status">
          <span>You’re now browsing with Chromium — sign back in to your sites.</span>
          <button className="vq-browser-panel__close" aria-label="Dismiss" onClick={dismiss}>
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
            ref={frameRef}
            className="vq-browser-panel__frame"
            alt="Live view of the agent's browser"
            draggable={false}
            src={latestFrame ? "data:image/jpeg;base64," + latestFrame.data : undefined}
          />
        ) : null}
      </div>
    </div>
  );
}
