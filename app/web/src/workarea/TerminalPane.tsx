// One shell of the application in a terminal emulator: typed text goes to the
// shell, its output comes back as "tavolen://terminal" events, the chat
// agent's commands are echoed while the pane is shown, and the user can take
// the terminals over from a running turn and hand them back.
import { useEffect, useRef } from "react";
import { Terminal as Emulator } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import "@xterm/xterm/css/xterm.css";
import type { Unlisten } from "../bridge/framework";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { listenShell } from "../bridge/shellEvents";
import { onNotification, sendRequest } from "../bridge/requests";
import { cancelLatestTurn, useAnyTurnLive } from "../chat/turnRouter";
import { useResourceOwner } from "../stores/ownershipStore";
import { agentEchoOf } from "./agentEcho";
import { findWebLinks } from "./terminalLinks";
import { documentTerminalTheme } from "./terminalTheme";

export interface TerminalPaneProps {
  sessionId: number;
  active: boolean;
  cwd: string | null;
  onOpenUrl: (url: string) => void;
}

function bytesOf(data: unknown): Uint8Array | null {
  return Array.isArray(data) ? Uint8Array.from(data as number[]) : null;
}

export function TerminalPane(props: TerminalPaneProps) {
  const { sessionId } = props;
  const container = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const owner = useResourceOwner("terminal/" + sessionId);
  const turnLive = useAnyTurnLive();

  useEffect(() => {
    const element = container.current!;
    const term = new Emulator({
      fontSize: 12.5,
      fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace",
      cursorBlink: true,
      theme: documentTerminalTheme(),
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(element);
    const fitNow = () => {
      try {
        fit.fit();
      } catch {
        // a hidden container has no size yet
      }
    };
    fitNow();

    const links = term.registerLinkProvider({
      provideLinks(y, callback) {
        const line = term.buffer.active.getLine(y - 1);
        if (!line) return callback(undefined);
        const found = findWebLinks(line.translateToString(true));
        callback(
          found.length
            ? found.map((l) => ({
                range: { start: { x: l.start + 1, y }, end: { x: l.end, y } },
                text: l.url,
                activate: () => latest.current.onOpenUrl(l.url),
              }))
            : undefined,
        );
      },
    });

    const themeWatch = new MutationObserver(() => (term.options.theme = documentTerminalTheme()));
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });

    const input = term.onData(
      (data) => void callShell("terminal_input", { id: sessionId, data }).catch(warnShellFailure("terminal_input")),
    );

    const resize = new ResizeObserver(() => {
      fitNow();
      callShell("terminal_resize", { id: sessionId, cols: term.cols, rows: term.rows }).catch(
        warnShellFailure("terminal_resize"),
      );
    });
    resize.observe(element);

    // The shell is asked to open only once its output has a listener.
    let gone = false;
    let unlisten: Unlisten | null = null;
    listenShell("tavolen://terminal", (event) => {
      if (!event || event.id !== sessionId) return;
      const bytes = bytesOf(event.data);
      if (bytes) term.write(bytes);
    }).then(
      (stop) => {
        if (gone) return stop();
        unlisten = stop;
        callShell("terminal_open", {
          id: sessionId,
          cwd: latest.current.cwd ?? null,
          cols: term.cols,
          rows: term.rows,
        }).catch(warnShellFailure("terminal_open"));
      },
      () => {},
    );

    const stopEcho = onNotification((n) => {
      if (n.method !== "turn/event" || !latest.current.active) return;
      const echo = agentEchoOf(n.params);
      if (echo) term.write(echo);
    });

    return () => {
      gone = true;
      unlisten?.();
      stopEcho();
      input.dispose();
      links.dispose();
      themeWatch.disconnect();
      resize.disconnect();
      term.dispose();
    };
  }, [sessionId]);

  const button =
    owner === "actor:user" ? (
      <button
        className="vq-button vq-terminal__control"
        onClick={() => void sendRequest("terminal/unlock").catch(() => {})}
      >
        Hand back to agent
      </button>
    ) : turnLive ? (
      <button
        className="vq-button vq-terminal__control vq-terminal__control--take"
        onClick={() => {
          sendRequest("terminal/lock").catch(() => {});
          cancelLatestTurn();
        }}
      >
        Take control
      </button>
    ) : null;

  return (
    <div className="vq-terminal" data-terminal={sessionId}>
      <div className="vq-terminal__screen" ref={container} />
      {button}
    </div>
  );
}
