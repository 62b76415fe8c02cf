// Whether a modal dialog of the component library is visible anywhere in the
// document, re-checked on the next animation frame after any change of the
// document's elements or of their style or class.
import { useEffect, useState } from "react";
import { openDialogs } from "../ui/openDialogs";

// The open dialogs are looked at, not the whole document: the check runs on
// every frame in which anything changed, a streaming answer's too.
function modalVisible(): boolean {
  for (const dialog of openDialogs())
    if (dialog.isConnected && dialog.getClientRects().length > 0 && getComputedStyle(dialog).visibility !== "hidden")
      return true;
  return false;
}

export function useModalWatch(): boolean {
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    let frame = 0;
    const check = () => {
      frame = 0;
      setVisible(modalVisible());
    };
    const observer = new MutationObserver(() => {
      if (!frame) frame = requestAnimationFrame(check);
    });
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["style", "class"],
    });
    check();
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return visible;
}
