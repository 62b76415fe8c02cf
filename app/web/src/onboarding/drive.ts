// Google Drive files as the picker answers them, and how the lists show them.

export const DRIVE_FOLDER_TYPE = "application/vnd.google-apps.folder";

export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  modifiedTime?: string;
  size?: number | string;
}

interface DriveKind {
  label: string;
  background: string;
  icon: string;
}

const KINDS: Record<string, DriveKind> = {
  [DRIVE_FOLDER_TYPE]: { label: "Google Drive folder", background: "rgba(95, 99, 104, 0.12)", icon: "#5f6368" },
  "application/vnd.google-apps.document": { label: "Google Doc", background: "#e8f0fe", icon: "#1a73e8" },
  "application/vnd.google-apps.spreadsheet": { label: "Google Sheet", background: "#e6f4ea", icon: "#188038" },
  "application/vnd.google-apps.presentation": { label: "Google Slides", background: "#fef7e0", icon: "#f9ab00" },
};

export function driveTypeLabel(mimeType: string): string {
  return KINDS[mimeType]?.label ?? (mimeType || "Drive file");
}

export function driveBadgeColours(mimeType: string): { background: string; icon: string } {
  const kind = KINDS[mimeType];
  if (kind) return { background: kind.background, icon: kind.icon };
  return { background: "color-mix(in srgb, var(--accent) 12%, transparent)", icon: "var(--accent)" };
}

// The caption under a picked file: its kind and, when known, its date.
export function driveCaption(file: DriveFile): string {
  const label = driveTypeLabel(file.mimeType);
  if (!file.modifiedTime) return label;
  const date = new Date(file.modifiedTime);
  return Number.isNaN(date.getTime()) ? label : label + " · " + date.toLocaleDateString();
}
