// One renderer per widget kind. Every prop is optional; the readers of
// widgetProps.ts give the defaults.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { renderMarkdown } from "../markdown/render";
import {
  barShares,
  barTooltip,
  CHART_HEIGHT,
  CHART_WIDTH,
  linePoints,
  pieGradient,
  progressPercent,
  trendMark,
} from "./chartMath";
import { CodeModeCell } from "./CodeModeCell";
import { calendarDate, calendarFace, clockFace, clockFormat } from "./dates";
import { embedSandbox } from "./embedSandbox";
import { listProp, numberProp, textProp, type Props } from "./widgetProps";
import type { WidgetKind } from "./widgetKinds";

const DEFAULT_MAX_ITEMS = 100;

function Title({ text }: { text: string }) {
  return text ? <div className="vq-widget__title">{text}</div> : null;
}

function Counter({ props }: { props: Props }) {
  const mark = trendMark(props.trend);
  return (
    <div className="vq-counter">
      <div className="vq-counter__label">{textProp(props, "label")}</div>
      <div className="vq-counter__value">
        {String(numberProp(props, "value", 0))}
        {mark ? <span className={"vq-counter__trend vq-counter__trend--" + String(props.trend)}>{mark}</span> : null}
      </div>
    </div>
  );
}

function List({ props }: { props: Props }) {
  const max = numberProp(props, "max_items", DEFAULT_MAX_ITEMS) || DEFAULT_MAX_ITEMS;
  const items = listProp(props, "items").slice(0, Math.max(0, max));
  return (
    <div className="vq-list">
      <Title text={textProp(props, "title")} />
      <ul>
        {items.map((item, i) => (
          <li key={i}>{typeof item === "string" ? item : ""}</li>
        ))}
      </ul>
    </div>
  );
}

const cellText = (value: unknown): string => (typeof value === "string" ? value : (JSON.stringify(value) ?? ""));

function Table({ props }: { props: Props }) {
  const columns = listProp(props, "columns");
  const rows = listProp(props, "rows");
  return (
    <table className="vq-table">
      <thead>
        <tr>
          {columns.map((c, i) => (
            <th key={i}>{cellText(c)}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, r) => (
          <tr key={r}>
            {(Array.isArray(row) ? row : [row]).map((cell, c) => (
              <td key={c}>{cellText(cell)}</td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function LineChart({ props }: { props: Props }) {
  const points = linePoints(listProp(props, "y"));
  return (
    <div className="vq-chart">
      <Title text={textProp(props, "title")} />
      <svg viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} preserveAspectRatio="none" className="vq-chart__plot">
        {points.length ? (
          <polyline
            points={points.map(([x, y]) => `${x},${y}`).join(" ")}
            fill="none"
            stroke="var(--accent)"
            strokeWidth={2}
            vectorEffect="non-scaling-stroke"
          />
        ) : null}
      </svg>
    </div>
  );
}

function BarChart({ props }: { props: Props }) {
  const values = listProp(props, "values");
  const categories = listProp(props, "categories");
  const shares = barShares(values);
  return (
    <div className="vq-chart">
      <Title text={textProp(props, "title")} />
      <div className="vq-bars">
        {shares.map((share, i) => (
          <div
            key={i}
            className="vq-bars__bar"
            title={barTooltip(categories, i, values[i])}
            style={{ height: `${Math.max(0, share) * 100}%` }}
          />
        ))}
      </div>
    </div>
  );
}

function Pie({ props }: { props: Props }) {
  const slices = listProp(props, "slices");
  return (
    <div className="vq-chart">
      <Title text={textProp(props, "title")} />
      <div className="vq-pie" style={{ background: pieGradient(slices) }} />
    </div>
  );
}

const FITS = new Set(["cover", "contain", "fill", "none", "scale-down"]);

function Image({ props }: { props: Props }) {
  const fit = textProp(props, "fit");
  return (
    <img
      className="vq-image"
      src={textProp(props, "src") || undefined}
      alt={textProp(props, "alt")}
      style={{ objectFit: (FITS.has(fit) ? fit : "cover") as React.CSSProperties["objectFit"] }}
      draggable={false}
    />
  );
}

function LinkGrid({ props }: { props: Props }) {
  const columns = Math.max(1, Math.floor(numberProp(props, "columns", 2))) || 2;
  const items = listProp(props, "items").filter((i): i is Props => i !== null && typeof i === "object");
  return (
    <div className="vq-link-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
      {items.map((item, i) => (
        <a
          key={i}
          className="vq-link-grid__card"
          href={textProp(item, "url")}
          target="_blank"
          rel="noreferrer noopener"
        >
          {textProp(item, "icon") ? <span className="vq-link-grid__icon">{textProp(item, "icon")}</span> : null}
          <span>{textProp(item, "title")}</span>
        </a>
      ))}
    </div>
  );
}

function Embed({ props }: { props: Props }) {
  const url = textProp(props, "url");
  return (
    <iframe
      className="vq-embed"
      src={url || undefined}
      height={numberProp(props, "height", 240)}
      title="embed"
      sandbox={embedSandbox(url, window.location.href)}
    />
  );
}

function MarkdownBlob({ props }: { props: Props }) {
  const content = props._content;
  const text = typeof content === "string" ? content : "_(markdown: " + textProp(props, "path") + ")_";
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className="vq-markdown md" dangerouslySetInnerHTML={{ __html: html }} />;
}

// The current time, refreshed every `everyMs`.
function useNow(everyMs: number): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), everyMs);
    return () => clearInterval(id);
  }, [everyMs]);
  return now;
}

function CalendarTile({ props }: { props: Props }) {
  const now = useNow(60_000);
  const face = calendarFace(calendarDate(props.start, now));
  return (
    <div className="vq-calendar">
      <div className="vq-calendar__weekday">{face.weekday}</div>
      <div className="vq-calendar__day">{face.day}</div>
      <div className="vq-calendar__month">{face.monthYear}</div>
    </div>
  );
}

function Progress({ props }: { props: Props }) {
  const percent = progressPercent(props.value, props.max);
  return (
    <div className="vq-progress">
      <Title text={textProp(props, "label")} />
      <div
        className="vq-progress__track"
        role="progressbar"
        aria-valuenow={percent}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <div className="vq-progress__fill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

function Clock({ props }: { props: Props }) {
  const now = useNow(1000);
  const face = clockFace(now, clockFormat(props.format));
  return (
    <div className="vq-clock">
      <Title text={textProp(props, "label")} />
      {face.time ? <div className="vq-clock__time">{face.time}</div> : null}
      {face.date ? <div className="vq-clock__date">{face.date}</div> : null}
    </div>
  );
}

function CodeMode({ props }: { props: Props }) {
  const cellId = textProp(props, "cell_id");
  return <CodeModeCell key={cellId} cellId={cellId} fallbackCode={textProp(props, "code")} props={props} />;
}

export const KIND_RENDERERS: Record<WidgetKind, (p: { props: Props }) => ReactNode> = {
  counter: Counter,
  list: List,
  table: Table,
  line_chart: LineChart,
  bar_chart: BarChart,
  pie: Pie,
  image: Image,
  link_grid: LinkGrid,
  embed: Embed,
  markdown_blob: MarkdownBlob,
  calendar_tile: CalendarTile,
  progress: Progress,
  clock: Clock,
  code_mode: CodeMode,
};
