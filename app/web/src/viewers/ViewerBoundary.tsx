// A viewer that fails while rendering (or whose module cannot be loaded)
// shows its message in place instead of taking the work area down.
import { Component, type ReactNode } from "react";

export class ViewerBoundary extends Component<{ message: string; children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error.message : String(error) };
  }

  render() {
    if (this.state.error !== null)
      return <div className="vq-viewer__message">{this.props.message + this.state.error}</div>;
    return this.props.children;
  }
}
