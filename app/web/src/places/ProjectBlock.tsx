// One active project of the space card: its row with the project menu, and
// when expanded its Overview, Todo and file tree.
import { useEffect, useRef, useState } from "react";
import type { ProjectRecord, TreeEntry } from "../bridge/coreMethods";
import { sendRequest } from "../bridge/requests";
import { FileTree } from "../files/FileTree";
import { NameInput } from "../files/NameInput";
import { newCreateRequest, type CreateRequest } from "../files/createRequest";
import { isSameOrInside } from "../files/treeRules";
import type { FileTreeSort } from "../files/treeSort";
import { Menu, MenuItem, afterMenuClosed } from "../ui/Menu";

export interface TrackerTarget {
  slug: string;
  name: string;
  path: string;
  active: boolean;
}

export const projectKey = (p: Pick<ProjectRecord, "space" | "slug">) => p.space + ":" + p.slug;

const PROJECT_HIDDEN = ["state.json", ".tavolen", "overview.md"];

export function ProjectBlock({
  project,
  expanded,
  onToggle,
  onExpand,
  sort,
  selectedEditor,
  selectedTracker,
  onOpenFile,
  onPathChanged,
  onOpenTracker,
  onArchive,
  onPromote,
  onStatus,
  reloadProjects,
}: {
  project: ProjectRecord;
  expanded: boolean;
  onToggle: () => void;
  onExpand: () => void;
  sort: FileTreeSort;
  selectedEditor: string | null;
  selectedTracker: string | null;
  onOpenFile: (path: string) => void;
  onPathChanged: (from: string, to: string) => void;
  onOpenTracker: (target: TrackerTarget) => void;
  onArchive: (project: ProjectRecord) => void;
  onPromote: (project: ProjectRecord, entry: TreeEntry) => void;
  onStatus: (text: string) => void;
  reloadProjects: () => void;
}) {
  const [renaming, setRenaming] = useState(false);
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [createRequest, setCreateRequest] = useState<CreateRequest | null>(null);
  const key = projectKey(project);
  const overview = project.path + "/overview.md";

  // A file of this project shown in the editor opens the project.
  const holdsEditor = selectedEditor !== null && isSameOrInside(selectedEditor, project.path);
  const expandRef = useRef(onExpand);
  expandRef.current = onExpand;
  useEffect(() => {
    if (holdsEditor) expandRef.current();
  }, [holdsEditor]);

  const closeMenu = () => {
    setMenuAnchor(null);
    setConfirmDelete(false);
  };
  const ids = { space: project.space, slug: project.slug };

  const rename = (text: string) => {
    setRenaming(false);
    const name = text.trim();
    if (!name) return;
    sendRequest("projects/rename", { ...ids, name }).then(reloadProjects, () => {});
  };

  return (
    <div className="vq-project" data-project={project.slug}>
      <div
        className="vq-project__row"
        role="button"
        aria-expanded={expanded}
        tabIndex={0}
        onClick={() => !renaming && onToggle()}
        onKeyDown={(e) => e.key === "Enter" && !renaming && e.target === e.currentTarget && onToggle()}
      >
        <span className="vq-tree-chevron" aria-hidden="true">
          {expanded ? "▾" : "▸"}
        </span>
        {renaming ? (
          <NameInput
            initial={project.name}
            placeholder="project name"
            onCommit={rename}
            onCancel={() => setRenaming(false)}
            commitOnEmptyBlur
          />
        ) : (
          <span className="vq-project__name">{project.name}</span>
        )}
        <button
          type="button"
          className="vq-tree-action"
          aria-label={"Actions for " + project.name}
          onClick={(e) => {
            e.stopPropagation();
            setConfirmDelete(false);
            setMenuAnchor(e.currentTarget);
          }}
        >
          ⋯
        </button>
      </div>
      <Menu anchor={menuAnchor} onClose={closeMenu} label={"Actions for " + project.name}>
        <MenuItem
          onSelect={() => {
            closeMenu();
            onExpand();
            afterMenuClosed(() => setCreateRequest(newCreateRequest(project.path, "file")));
          }}
        >
          New file
        </MenuItem>
        <MenuItem
          onSelect={() => {
            closeMenu();
            afterMenuClosed(() => setRenaming(true));
          }}
        >
          Rename
        </MenuItem>
        <MenuItem
          onSelect={() => {
            closeMenu();
            onArchive(project);
          }}
        >
          Archive
        </MenuItem>
        <MenuItem
          danger
          onSelect={() => {
            if (!confirmDelete) return setConfirmDelete(true);
            closeMenu();
            sendRequest("projects/delete", ids).then(reloadProjects, (error) =>
              onStatus("Couldn't delete: " + (error instanceof Error ? error.message : String(error))),
            );
          }}
        >
          {confirmDelete ? "Confirm delete" : "Delete to Trash"}
        </MenuItem>
      </Menu>
      {expanded ? (
        <div className="vq-project__body">
          <button
            type="button"
            className={"vq-project__link" + (selectedEditor === overview ? " is-selected" : "")}
            onClick={() => onOpenFile(overview)}
          >
            Overview
          </button>
          <button
            type="button"
            className={"vq-project__link" + (selectedTracker === key ? " is-selected" : "")}
            onClick={() => onOpenTracker({ slug: key, name: project.name, path: project.path, active: false })}
          >
            Todo
          </button>
          <FileTree
            root={project.path}
            sidebarOmittedNames={PROJECT_HIDDEN}
            sort={sort}
            selectedPath={selectedEditor}
            createRequest={createRequest}
            onOpenFile={onOpenFile}
            onPathChanged={onPathChanged}
            onPromote={(entry) => onPromote(project, entry)}
          />
        </div>
      ) : null}
    </div>
  );
}
