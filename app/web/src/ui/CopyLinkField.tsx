import { useEffect, useRef, useState } from "react";
import { writeClipboardText } from "../bridge/framework";
import "./controls.css";

// A link shown in full (selectable, cut with an ellipsis) with a copy button.
export function CopyLinkField({
  text,
  copyLabel = "Copy link to the Anthropic Console keys page",
}: {
  text: string;
  copyLabel?: string;
}) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = () => {
    writeClipboardText(text).then(
      () => {
        setCopied(true);
        window.clearTimeout(timer.current);
        timer.current = window.setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };
  return (
    <div className="vq-copylink">
      <span className="vq-copylink__text">{text}</span>
      <button
        className="vq-button vq-copylink__copy"
        aria-label={copyLabel}
        title={copied ? "Copied!" : "Copy link"}
        onClick={copy}
      >
        {copied ? "Copied!" : "Copy"}
      </button>
    </div>
  );
}
