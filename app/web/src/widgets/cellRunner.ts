// Runs one code-mode cell in its own sandbox worker and tells its owner what
// the cell painted or why it failed. Kept apart from the view so the worker
// and its paint timer have a single owner.

export const PAINT_TIMEOUT_MS = 8000;
export const NO_PAINT_ERROR =
  "cell produced no output — it must call api.paint(scene) (synchronously). No scene was painted within 8s.";
export const LOAD_ERROR = "sandbox worker failed to load";

export type CellOutcome = { scene: unknown } | { error: string };

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export class CellRunner {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly worker: WorkerLike;

  constructor(
    makeWorker: () => WorkerLike,
    private readonly onOutcome: (outcome: CellOutcome) => void,
    private readonly timeoutMs = PAINT_TIMEOUT_MS,
  ) {
    this.worker = makeWorker();
    this.worker.onmessage = (event) => this.received(event.data);
    this.worker.onerror = (event) => {
      // Handled here; the page's console need not report it again.
      event.preventDefault();
      this.cancelTimer();
      this.onOutcome({ error: event.message || LOAD_ERROR });
    };
  }

  run(code: string, props: unknown): void {
    this.cancelTimer();
    this.worker.postMessage({ type: "run", code, props });
    this.timer = setTimeout(() => {
      this.timer = null;
      this.onOutcome({ error: NO_PAINT_ERROR });
    }, this.timeoutMs);
  }

  click(id: string): void {
    this.worker.postMessage({ type: "click", id });
  }

  dispose(): void {
    this.cancelTimer();
    this.worker.terminate();
  }

  private received(data: unknown): void {
    this.cancelTimer();
    const message = (data ?? {}) as { ok?: unknown; scene?: unknown; error?: unknown };
    if (message.ok === true) this.onOutcome({ scene: message.scene });
    else if (message.ok === false) this.onOutcome({ error: String(message.error) });
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
