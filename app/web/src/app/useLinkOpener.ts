import { useCallback } from "react";
import { agentStore } from "../stores/agentStore";
import { parseAgentLabel } from "../stores/agents";
import { classifyLink } from "./openLink";

interface LinkTargets {
  openThread: (threadId: string, title?: string) => void;
  openFile: (path: string) => void;
  openBrowserTab: (url?: string) => void;
  // The folder a relative path is read from.
  baseFolder: string;
}

// Opens a link the user followed where it belongs: an agent's or a thread's
// conversation, a file, or a web page in the browser tab.
export function useLinkOpener({ openThread, openFile, openBrowserTab, baseFolder }: LinkTargets) {
  return useCallback(
    (href: string) => {
      const target = classifyLink(href);
      if (target.kind === "agent") {
        const agent = agentStore.getState().agents?.find((a) => a.agentId === target.agentId);
        if (agent) openThread(agent.threadId, parseAgentLabel(agent.label).label);
        else if (target.threadId) openThread(target.threadId);
      } else if (target.kind === "thread") {
        openThread(target.threadId);
      } else if (target.kind === "file") {
        openFile(target.path);
      } else if (target.kind === "web") {
        openBrowserTab(target.url);
      } else if (target.kind === "path") {
        if (!target.relative) openFile(target.path);
        else if (baseFolder) openFile(baseFolder.replace(/\/+$/, "") + "/" + target.path);
      }
    },
    [openThread, openFile, openBrowserTab, baseFolder],
  );
}
