// Which surface shows a file, by the lower-cased extension of its base name.
export type ViewerKind =
  | "markdown"
  | "image"
  | "video"
  | "audio"
  | "pdf"
  | "csv"
  | "xlsx"
  | "docx"
  | "office"
  | "archive"
  | "code"
  | "unknown";

const EXTENSIONS: [ViewerKind, string][] = [
  ["markdown", "md markdown mdx"],
  ["image", "jpg jpeg png gif webp avif svg bmp ico heic heif tiff tif"],
  ["video", "mp4 webm mov mkv avi m4v"],
  ["audio", "mp3 wav ogg oga flac m4a aac"],
  ["pdf", "pdf"],
  ["csv", "csv tsv"],
  ["xlsx", "xlsx xlsm"],
  ["docx", "docx"],
  ["office", "doc xls ppt pptx odt ods odp"],
  ["archive", "zip tar gz tgz rar 7z bz2 xz"],
  [
    "code",
    "ts tsx js jsx mjs cjs json jsonc toml yaml yml rs py rb go c h cpp hpp cc java kt swift sh bash zsh fish " +
      "css scss less html htm xml txt sql lua php pl r ini cfg conf env log gitignore",
  ],
];
const KIND_OF = new Map<string, ViewerKind>(
  EXTENSIONS.flatMap(([kind, list]) => list.split(" ").map((ext) => [ext, kind] as [string, ViewerKind])),
);

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// The text after the last "." of the base name; none for ".gitignore" or "Makefile".
export function fileExtension(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function viewerKind(path: string): ViewerKind {
  return KIND_OF.get(fileExtension(path)) ?? "unknown";
}

export function isTextKind(kind: ViewerKind): boolean {
  return kind === "markdown" || kind === "code" || kind === "unknown";
}

// The vault writes "/" inside a file name as a fraction slash.
export function displayName(path: string): string {
  return baseName(path).replaceAll("\u2044", "/");
}
