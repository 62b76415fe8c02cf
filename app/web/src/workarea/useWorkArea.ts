// The work area's open things and the root's actions on them: files, new-file
// drafts, trackers, terminals and the browser tab, the active tab, what each
// space remembers, the deleted-file check and the UI context sent to the core.
import { conflictRegistry } from "../document/conflictRegistry";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { callShell, warnShellFailure } from "../bridge/shellCommands";
import { onNotification, sendRequest } from "../bridge/requests";
import type { PageContext } from "../chat/pageContext";
import { DeletedFileWatch } from "./deletedFiles";
import * as W from "./workState";
export type { WorkState } from "./workState";
import { createDraftFile } from "./draftFile";
import { readSpaceTabs, readSpaceEntry, sameEntry, writeSpaceTabs, type SpaceTabsRecord } from "./spaceTabs";
import { terminalName } from "./terminalNames";
import { editorKey, surfaceKeys, type Tracker } from "./tabKeys";

export interface PromptContext extends PageContext {
  path?: string;
  mode?: string;
}

export interface PromptHandoff {
  text: string;
  context: PromptContext;
  nonce: number;
}

export interface WorkAreaHost {
  activeSpace: { slug: string; path: string } | undefined;
  spacePaths: readonly string[];
  globalRoot: string;
  showWorkspace: () => void;
  expandChat: () => void;
  confirm: (text: string) => boolean;
}

export const CONFLICT_QUESTION =
  "This file has unsaved edits that conflict with Tavolen's version. Closing discards them.";

function entryOf(s: W.WorkState) {
  return readSpaceEntry({ editors: s.editors, trackers: s.trackers, active: s.active });
}

export function useWorkArea(host: WorkAreaHost) {
  const [state, setState] = useState<W.WorkState>(W.EMPTY_WORK);
  const [conflicts, setConflicts] = useState<Map<string, string>>(new Map());
  const [handoff, setHandoff] = useState<PromptHandoff | undefined>(undefined);
  const [taskGoalPath, setTaskGoalPath] = useState<string | null>(null);
  const latest = useRef({ state, conflicts, host });
  latest.current = { state, conflicts, host };
  const drafts = useRef(0);
  const terminalIds = useRef(0);
  const record = useRef<SpaceTabsRecord | null>(null);
  if (record.current === null) record.current = readSpaceTabs();

  const inConflict = useCallback((path: string) => [...latest.current.conflicts.values()].includes(path), []);
  const conflictPaths = useMemo(() => [...new Set(conflicts.values())], [conflicts]);

  const openFile = useCallback((path: string) => {
    setState((s) => W.openFile(s, path));
    latest.current.host.showWorkspace();
  }, []);

  const pathChanged = useCallback((from: string, to: string) => {
    setState((s) => W.pathChanged(s, from, to));
    setConflicts((c) => W.moveConflicts(c, from, to));
    conflictRegistry.rekey(new Map([[from, to]]));
  }, []);

  const closeEditor = useCallback(
    (path: string) => {
      if (inConflict(path)) {
        if (!latest.current.host.confirm(CONFLICT_QUESTION)) return;
        setConflicts((c) => new Map([...c].filter(([, p]) => p !== path)));
        conflictRegistry.drop(path);
      }
      setState((s) => W.closeEditor(s, path));
    },
    [inConflict],
  );

  const editorConflict = useCallback((editorId: string, path: string | null) => {
    setConflicts((c) => {
      const next = new Map(c);
      if (path === null) next.delete(editorId);
      else next.set(editorId, path);
      return next;
    });
  }, []);

  const openTracker = useCallback((tracker: Tracker) => {
    setState((s) => W.openTracker(s, tracker));
    latest.current.host.showWorkspace();
  }, []);

  const closeTracker = useCallback((slug: string) => {
    setState((s) => W.closeTracker(s, slug));
  }, []);

  const newFile = useCallback(() => {
    const { state: s, host } = latest.current;
    const dir = W.draftDirectory(s, host.activeSpace?.path, host.globalRoot);
    if (!dir) return;
    const id = "new-" + ++drafts.current;
    setState((x) => W.addDraft(x, { id, dir }));
    host.showWorkspace();
  }, []);

  const closeDraft = useCallback((id: string) => {
    setState((s) => W.closeDraft(s, id));
  }, []);

  const commitDraft = useCallback(async (id: string, name: string, content?: string) => {
    const draft = latest.current.state.draftFiles.find((d) => d.id === id);
    if (!draft) return;

    let path: string;
    try {
      path = await createDraftFile(sendRequest, draft.dir, name, content);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      setState((s) => W.draftError(s, id, text));
      throw new Error(text);
    }
    setState((s) => W.draftCommitted(s, id, path));
    latest.current.host.showWorkspace();
  }, []);

  const newTerminal = useCallback(() => {
    const { state: s, host } = latest.current;
    const taken = new Set(s.terminals.map((t) => t.name));
    const cwd = W.terminalDirectory(s, host.spacePaths, host.globalRoot);
    const id = ++terminalIds.current;
    setState((x) => W.addTerminal(x, { id, name: terminalName(taken), cwd }));
    host.showWorkspace();
  }, []);

  const closeTerminal = useCallback((id: number) => {
    callShell("terminal_close", { id }).catch(warnShellFailure("terminal_close"));
    setState((s) => W.closeTerminal(s, id));
  }, []);

  const showBrowser = useCallback(() => {
    setState(W.showBrowser);
    latest.current.host.showWorkspace();
  }, []);

  const openBrowserTab = useCallback(
    (url?: string) => {
      showBrowser();
      callShell("browser_new_tab", url ? { url } : {}).catch((error) =>
        console.warn("Could not open browser tab", error),
      );
    },
    [showBrowser],
  );

  const closeBrowser = useCallback(() => {
    setState(W.closeBrowser);
  }, []);

  const activateTab = useCallback((key: string) => {
    setState((s) => W.activateTab(s, key));
  }, []);

  const promptAssistant = useCallback((text: string, context: PromptContext) => {
    const { state: s, host } = latest.current;
    host.showWorkspace();
    host.expandChat();
    setHandoff({ text, context, nonce: Date.now() });
    const goal = context.mode === "task_goal_edit" && context.path ? context.path : null;
    setTaskGoalPath(goal);
    sendRequest("ui_context/set", {
      editors: s.editors.map((path) => ({ path, active: path === context.path })),
      terminals: s.terminals.map((t) => ({ id: t.id, name: t.name, active: false })),
      taskGoalEditing: goal ? { path: goal } : null,
    }).catch(() => {});
  }, []);

  // The task goal path lasts while its editor's tab is active.
  useEffect(() => {
    if (taskGoalPath !== null && state.active !== null && state.active !== editorKey(taskGoalPath))
      setTaskGoalPath(null);
  }, [state.active, taskGoalPath]);

  // What the user has open, for the assistant.
  useEffect(() => {
    sendRequest("ui_context/set", W.uiContextOf(state, taskGoalPath)).catch(() => {});
    // Only these fields count: other changes of the state send nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.editors, state.selectedEditor, state.terminals, state.activeTerminal, state.active, taskGoalPath]);

  // Each space keeps its files, trackers and active tab.
  const activeSlug = host.activeSpace?.slug ?? null;
  useEffect(() => {
    setState((s) => {
      if (s.space === activeSlug || activeSlug === null) return s;
      const stored = record.current!;
      if (s.space !== null) stored[s.space] = entryOf(s);
      const entry = stored[activeSlug] ?? { editors: [], trackers: [], active: null };
      const selected = entry.active?.startsWith("editor:") ? entry.active.slice(7) : (entry.editors[0] ?? null);
      writeSpaceTabs(stored);
      return {
        ...s,
        space: activeSlug,
        editors: entry.editors,
        trackers: entry.trackers,
        active: entry.active,
        selectedEditor: selected,
      };
    });
  }, [activeSlug]);
  useEffect(() => {
    if (state.space === null) return;
    const entry = entryOf(state);
    if (sameEntry(record.current![state.space], entry)) return;
    record.current![state.space] = entry;
    writeSpaceTabs(record.current!);
  }, [state]);

  // Files that went away close their tabs; the browser opens when it works.
  useEffect(() => {
    const watch = new DeletedFileWatch({
      openEditors: () => latest.current.state.editors,
      inConflict,
      stat: (path) => sendRequest("fs/stat", { path }),
      close: closeEditor,
    });
    const stop = onNotification((n) => {
      if (n.method === "fs/changed" && typeof n.params?.path === "string") watch.changed(n.params.path);
      else if (n.method === "browser/changed" && n.params?.pill != null && n.params.pill !== "idle") showBrowser();
    });
    return () => {
      stop();
      watch.stop();
    };
  }, [closeEditor, inConflict, showBrowser]);

  const open = useMemo(() => surfaceKeys(state), [state]);
  return {
    state,
    open,
    conflictPaths,
    handoff,
    actions: {
      openFile,
      pathChanged,
      closeEditor,
      editorConflict,
      openTracker,
      closeTracker,
      newFile,
      commitDraft,
      closeDraft,
      newTerminal,
      closeTerminal,
      openBrowserTab,
      closeBrowser,
      activateTab,
      promptAssistant,
    },
  };
}

export type WorkArea = ReturnType<typeof useWorkArea>;
