import { useEffect, useRef } from "react";
import { browserFrameStore, browserGroupOf, startBrowserFrames } from "./browserFrameStore";

const BLANK = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
const frameSource = (data: string) => "data:image/jpeg;base64," + data;

// What an agent's browser shows right now. Frames go straight to the image,
// so a busy page does not render again for each one.
export function AgentBrowserView({ agentId }: { agentId: string }) {
  const image = useRef<HTMLImageElement>(null);
  useEffect(() => {
    startBrowserFrames();
    const group = browserGroupOf(agentId);
    const show = (data: string) => {
      if (image.current) image.current.src = frameSource(data);
    };
    const latest = browserFrameStore.latest(group);
    if (latest) show(latest.data);
    return browserFrameStore.subscribeFrames(group, (frame) => show(frame.data));
  }, [agentId]);
  return (
    <div className="agent-browser-view">
      <img ref={image} src={BLANK} alt="Live view of the agent's browser" draggable={false} />
    </div>
  );
}
