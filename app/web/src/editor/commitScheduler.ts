// When the editor commits its page to text: a short while after the last
// input, never in the middle of a composition (an input method's text is
// not final until it ends), and at once when asked to flush.
export const COMMIT_DELAY_MS = 120;

export class CommitScheduler {
  private timer: number | undefined;
  private wanted = false;
  private composing = false;

  constructor(
    private readonly commit: () => void,
    private readonly delay = COMMIT_DELAY_MS,
  ) {}

  get isComposing(): boolean {
    return this.composing;
  }

  // Whether a commit is due (waiting for its delay or for a composition).
  get isPending(): boolean {
    return this.timer !== undefined || this.wanted;
  }

  schedule(): void {
    this.cancel();
    this.wanted = true;
    if (this.composing) return;
    this.timer = window.setTimeout(() => this.commit(), this.delay);
  }

  cancel(): void {
    if (this.timer !== undefined) window.clearTimeout(this.timer);
    this.timer = undefined;
    this.wanted = false;
  }

  // A commit starts: false when it must wait for the composition to end.
  start(): boolean {
    this.cancel();
    if (!this.composing) return true;
    this.wanted = true;
    return false;
  }

  compositionStart(): void {
    this.composing = true;
  }

  compositionEnd(): void {
    this.composing = false;
    if (this.wanted) this.schedule();
  }
}
