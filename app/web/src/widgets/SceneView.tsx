// A cell's scene as plain SVG, scaled to fill the widget.
import { DEFAULT_TEXT_SIZE, sceneBounds, sceneOps } from "./scene";

const ACCENT = "var(--accent)";
const TEXT = "var(--text)";

const num = (value: unknown): number | undefined => (typeof value === "number" ? value : undefined);
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function SceneOpView({ op, onClick }: { op: Record<string, unknown>; onClick: (id: string) => void }) {
  const clickId = text(op.on_click);
  const clickable = clickId !== undefined ? { onClick: () => onClick(clickId), style: { cursor: "pointer" } } : {};
  switch (op.op) {
    case "rect":
      return (
        <rect
          x={num(op.x)}
          y={num(op.y)}
          width={num(op.w)}
          height={num(op.h)}
          fill={text(op.fill) ?? ACCENT}
          data-click={clickId}
          {...clickable}
        />
      );
    case "circle":
      return (
        <circle
          cx={num(op.cx)}
          cy={num(op.cy)}
          r={num(op.r)}
          fill={text(op.fill) ?? ACCENT}
          data-click={clickId}
          {...clickable}
        />
      );
    case "line":
      return (
        <line
          x1={num(op.x1)}
          y1={num(op.y1)}
          x2={num(op.x2)}
          y2={num(op.y2)}
          stroke={text(op.stroke) ?? TEXT}
          strokeWidth={1}
        />
      );
    case "text":
      return (
        <text x={num(op.x)} y={num(op.y)} fill={text(op.fill) ?? TEXT} fontSize={num(op.size) ?? DEFAULT_TEXT_SIZE}>
          {text(op.text) ?? ""}
        </text>
      );
    default:
      return null;
  }
}

export function SceneView({ scene, onClick }: { scene: unknown; onClick: (id: string) => void }) {
  const ops = sceneOps(scene);
  const box = sceneBounds(ops);
  return (
    <svg
      className="vq-scene"
      viewBox={`${box.x} ${box.y} ${box.width} ${box.height}`}
      preserveAspectRatio="xMidYMid meet"
      width="100%"
      height="100%"
    >
      {ops.map((op, i) =>
        op !== null && typeof op === "object" ? (
          <SceneOpView key={i} op={op as Record<string, unknown>} onClick={onClick} />
        ) : null,
      )}
    </svg>
  );
}
