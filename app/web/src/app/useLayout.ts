import { useCallback, useEffect, useMemo, useState } from "react";
import { chatWidthAt, readLayout, sidebarWidthAt, writeLayout, type LayoutRecord } from "./layout";

export interface LayoutControls {
  toggleChat: () => void;
  toggleSidebar: () => void;
  expandChat: () => void;
  resizeSidebar: (x: number) => void;
  resizeChat: (x: number) => void;
}

// The sidebar's and the chat's widths and whether they are folded, kept
// in local storage across starts.
export function useLayout(): [LayoutRecord, LayoutControls] {
  const [layout, setLayout] = useState<LayoutRecord>(readLayout);
  useEffect(() => writeLayout(layout), [layout]);
  const toggleChat = useCallback(() => setLayout((l) => ({ ...l, chatCollapsed: !l.chatCollapsed })), []);
  const toggleSidebar = useCallback(() => setLayout((l) => ({ ...l, collapsed: !l.collapsed })), []);
  const expandChat = useCallback(() => setLayout((l) => ({ ...l, chatCollapsed: false })), []);
  const resizeSidebar = useCallback((x: number) => setLayout((l) => ({ ...l, sidebar: sidebarWidthAt(x) })), []);
  const resizeChat = useCallback(
    (x: number) => setLayout((l) => ({ ...l, chat: chatWidthAt(window.innerWidth, x) })),
    [],
  );
  const controls = useMemo(
    () => ({ toggleChat, toggleSidebar, expandChat, resizeSidebar, resizeChat }),
    [toggleChat, toggleSidebar, expandChat, resizeSidebar, resizeChat],
  );
  return [layout, controls];
}
