import { Component, type ErrorInfo, type ReactNode } from "react";

export class RenderErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("Uncaught render error:", error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        style={{
          padding: "2rem",
          fontFamily: "var(--font-sans, sans-serif)",
          color: "var(--text, #222)",
          maxWidth: "42rem",
          margin: "0 auto",
        }}
      >
        <h1>Something went wrong</h1>
        <p>Tavolen hit an unexpected error and couldn't render this view.</p>
        <pre
          style={{
            whiteSpace: "pre-wrap",
            background: "var(--rail-bg, #f4f4f2)",
            padding: "1rem",
            borderRadius: 8,
            fontSize: "0.8rem",
          }}
        >
          {error.message}
        </pre>
        <button style={{ marginTop: "1rem" }} onClick={() => window.location.reload()}>
          Reload
        </button>
      </div>
    );
  }
}
