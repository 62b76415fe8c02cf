// The old one-table tracker (".tavolen/progress_tracker.md") read into task
// files, one per row.
import type { TaskFile } from "./taskFile";
import { uniqueTaskPath } from "./taskOperations";

export const LEGACY_TRACKER = "progress_tracker.md";

function cells(line: string): string[] | null {
  const trimmed = line.trim();
  if (!trimmed.includes("|")) return null;
  return trimmed
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((cell) => cell.trim());
}

const DELIMITER_CELL = /^:?-{3,}:?$/;

// The first Markdown table of the text: header texts mapped to cell texts,
// one record per data row; rows of empty cells are skipped.
function firstTable(text: string): Record<string, string>[] {
  const lines = text.replaceAll("\r\n", "\n").split("\n");
  for (let i = 0; i + 1 < lines.length; i++) {
    const header = cells(lines[i]);
    const delimiter = cells(lines[i + 1]);
    if (!header || header.length < 2 || !delimiter || delimiter.length !== header.length) continue;
    if (!delimiter.every((cell) => DELIMITER_CELL.test(cell))) continue;
    const rows: Record<string, string>[] = [];
    for (let j = i + 2; j < lines.length; j++) {
      const row = cells(lines[j]);
      if (!row || row.length !== header.length) break;
      if (row.every((cell) => cell === "")) continue;
      rows.push(Object.fromEntries(header.map((name, k) => [name, row[k]])));
    }
    return rows;
  }
  return [];
}

// A cell's text without Markdown marks: code, bold and italic marks, links
// reduced to their text, "<br>" as a blank, white space collapsed.
export function cleanCellText(text: string): string {
  return text
    .replace(/`([^`]*)`/g, "$1")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/<br\s*\/?>/gi, " ")
    .replace(/(\*\*|__)(.*?)\1/g, "$2")
    .replace(/(\*|_)(.*?)\1/g, "$2")
    .replace(/\s+/g, " ")
    .trim();
}

function firstOf(row: Record<string, string>, names: string[]): string {
  for (const name of names) {
    const value = cleanCellText(row[name] ?? "");
    if (value) return value;
  }
  return "";
}

function legacyStatus(cell: string): string {
  const status = cell.toLowerCase().replace(/\s+/g, "_");
  return status === "" || status === "todo" ? "not_started" : status;
}

export function migrateProgressTracker(legacyText: string, projectPath: string, at: string): TaskFile[] {
  const taken: string[] = [];
  return firstTable(legacyText).map((row, index) => {
    const number = index + 1;
    const title = firstOf(row, ["Task", "task", "Title", "title"]) || `Task ${number}`;
    const status = legacyStatus(firstOf(row, ["Status", "status", "State", "state"]));
    const assignee = firstOf(row, ["Assignee", "assignee"]) || "unassigned";
    const path = uniqueTaskPath(projectPath, title, taken);
    taken.push(path);
    return {
      path,
      title,
      workstream: "Getting started",
      status,
      assignee,
      createdAt: at,
      updatedAt: at,
      order: number,
      goals: [{ text: title, checked: status === "done" }],
      whatYouReview: "",
      timeline: [
        {
          at,
          agent: "Tavolen",
          agentFlavor: "supervisor",
          action: "Migrated legacy progress tracker row",
          actionDetails: [{ label: LEGACY_TRACKER }],
        },
      ],
      frontmatter: {
        type: "project_task",
        title,
        workstream: "Getting started",
        status,
        assignee,
        created: at,
        updated: at,
        order: number,
      },
    };
  });
}
