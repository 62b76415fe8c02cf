// A custom widget: the model's cell run in its own sandbox worker, its scene
// drawn, its clicks answered, and what it painted (or why it failed) reported
// to the core, where the model may be waiting for it.
import { useEffect, useMemo, useRef, useState } from "react";
import { onNotification, sendRequest } from "../bridge/requests";
import { CellRunner, type CellOutcome, type WorkerLike } from "./cellRunner";
import { SceneView } from "./SceneView";

const NO_CODE = "no cell code";

function startSandbox(): WorkerLike {
  return new Worker(new URL("./cellSandbox.ts", import.meta.url), { type: "module", name: "code-mode cell" });
}

function report(cellId: string, outcome: CellOutcome): void {
  const params = "scene" in outcome ? { cellId, scene: outcome.scene } : { cellId, error: outcome.error };
  sendRequest("code_mode/report", params).catch(() => {});
}

async function storedCode(cellId: string): Promise<{ code: string; status?: string } | null> {
  try {
    const view = await sendRequest("code_mode/get", { cellId });
    return { code: typeof view?.code === "string" ? view.code : "", status: view?.status };
  } catch {
    return null;
  }
}

type Shown = { kind: "running" } | { kind: "scene"; scene: unknown } | { kind: "error"; error: string };

export function CodeModeCell({
  cellId,
  fallbackCode,
  props,
}: {
  cellId: string;
  fallbackCode: string;
  props: unknown;
}) {
  const [shown, setShown] = useState<Shown>({ kind: "running" });
  const runner = useRef<CellRunner | null>(null);
  const generation = useRef(0);
  const propsText = useMemo(() => JSON.stringify(props ?? {}), [props]);
  const latest = useRef({ fallbackCode, propsText });
  latest.current = { fallbackCode, propsText };

  useEffect(() => {
    const cell = new CellRunner(startSandbox, (outcome) => {
      setShown("scene" in outcome ? { kind: "scene", scene: outcome.scene } : { kind: "error", error: outcome.error });
      report(cellId, outcome);
    });
    runner.current = cell;
    return () => {
      runner.current = null;
      cell.dispose();
    };
  }, [cellId]);

  const runCode = (code: string) => {
    if (!runner.current) return;
    const chosen = code || latest.current.fallbackCode;
    if (!chosen) return setShown({ kind: "error", error: NO_CODE });
    runner.current.run(chosen, JSON.parse(latest.current.propsText));
  };
  const runCodeRef = useRef(runCode);
  runCodeRef.current = runCode;

  // Runs with the stored code, else the code the layout holds; the latest
  // run started wins over answers still under way.
  useEffect(() => {
    const mine = ++generation.current;
    void storedCode(cellId).then((stored) => {
      if (mine === generation.current) runCodeRef.current(stored?.code ?? "");
    });
  }, [cellId, propsText]);

  // The core announces a cell both when the model starts a run and when a
  // report (ours included) settles it; only a run under way is run here, or
  // every report would start the next one.
  useEffect(
    () =>
      onNotification((n) => {
        if (n.method !== "code_mode/changed" || n.params?.cellId !== cellId) return;
        void storedCode(cellId).then((stored) => {
          if (stored?.status !== "running") return;
          generation.current++;
          runCodeRef.current(stored.code);
        });
      }),
    [cellId],
  );

  if (shown.kind === "error") {
    return (
      <div className="vq-cell-error" title={shown.error}>
        <span className="vq-cell-error__badge">cell error</span>
        <code>{shown.error}</code>
      </div>
    );
  }
  if (shown.kind === "scene") return <SceneView scene={shown.scene} onClick={(id) => runner.current?.click(id)} />;
  return <div className="vq-cell-running">running cell…</div>;
}
