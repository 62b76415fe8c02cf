// The active space in the spaces sidebar: its header and actions, the
// status line, the Library tree and the projects with their life cycle.
import { useRef, useState } from "react";
import type { ArchiveCandidate, ProjectRecord, TreeEntry } from "../bridge/coreMethods";
import { errorMessage, sendRequest } from "../bridge/requests";
import { FileTree } from "../files/FileTree";
import { NameInput } from "../files/NameInput";
import { newCreateRequest, type CreateRequest } from "../files/createRequest";
import type { FileTreeSort } from "../files/treeSort";
import { Dialog } from "../ui/Dialog";
import { Menu, MenuItem } from "../ui/Menu";
import { ArchiveProjectDialog } from "./ArchiveProjectDialog";
import { ProjectBlock, projectKey, type TrackerTarget } from "./ProjectBlock";
import { SpaceAvatar } from "./SpaceAvatar";
import { TreeSectionHead } from "./TreeSectionHead";
import { archiveKeeping, promoteEntry, startArchive, type LibraryDrag } from "./projectActions";
import type { SpaceItem } from "./sidebarTypes";
import { useProjects } from "./useProjects";

const LIBRARY_HIDDEN = ["state.json"];

export interface SpaceCardProps {
  space: SpaceItem;
  position: number;
  sort: FileTreeSort;
  onSort: (sort: FileTreeSort) => void;
  status: string | null;
  onStatus: (text: string | null) => void;
  selectedEditor: string | null;
  selectedTracker: string | null;
  onOpenFile: (path: string) => void;
  onPathChanged: (from: string, to: string) => void;
  onOpenTracker: (target: TrackerTarget) => void;
  onDeleteSpace: (slug: string) => void;
  onLibraryDrag: (drag: LibraryDrag | null) => void;
}

export function SpaceCard(props: SpaceCardProps) {
  const { space, sort, status, onStatus, selectedEditor, selectedTracker } = props;
  const libraryRoot = space.path ? space.path + "/library" : "";
  const projects = useProjects(space.path ? space : { slug: space.slug, path: "" });
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [spaceMenu, setSpaceMenu] = useState<HTMLElement | null>(null);
  const [confirmSpaceDelete, setConfirmSpaceDelete] = useState(false);
  const [libraryDir, setLibraryDir] = useState<string | null>(null);
  const [libraryCreate, setLibraryCreate] = useState<CreateRequest | null>(null);
  const [newProject, setNewProject] = useState(false);
  const [archiveDialog, setArchiveDialog] = useState<{ project: ProjectRecord; candidates: ArchiveCandidate[] } | null>(
    null,
  );
  const [confirmArchivedDelete, setConfirmArchivedDelete] = useState<string | null>(null);
  const archiving = useRef(false);

  const expand = (key: string) => setExpanded((s) => (s.has(key) ? s : new Set(s).add(key)));
  const toggle = (key: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const createProject = (text: string) => {
    setNewProject(false);
    const name = text.trim();
    if (!name) return;
    sendRequest("projects/create", { space: space.slug, name }).then(
      async (r) => {
        await projects.reload();
        if (r && typeof r.slug === "string") expand(projectKey({ space: space.slug, slug: r.slug }));
      },
      () => {},
    );
  };

  const archiveWith = async (project: ProjectRecord, kept: string[]) => {
    if (archiving.current) return;
    archiving.current = true;
    setArchiveDialog(null);
    try {
      const outcome = await archiveKeeping(sendRequest, project, kept);
      if (outcome.status !== null) onStatus(outcome.status);
      if (outcome.archived) await projects.reload();
    } finally {
      archiving.current = false;
    }
  };

  const archive = async (project: ProjectRecord) => {
    const start = await startArchive(sendRequest, project);
    if (start.kind === "choose") setArchiveDialog({ project, candidates: start.candidates });
    else if (start.kind === "failed") onStatus(start.status);
    else await projects.reload();
  };

  const promote = async (project: ProjectRecord, entry: TreeEntry) => {
    const text = await promoteEntry(sendRequest, project, entry.path);
    if (text !== null) onStatus(text);
  };

  const restoreOrDelete = (project: ProjectRecord, method: "projects/restore" | "projects/delete") => {
    setConfirmArchivedDelete(null);
    sendRequest(method, { space: project.space, slug: project.slug }).then(
      () => projects.reload(),
      (error) =>
        onStatus((method === "projects/restore" ? "Couldn't restore: " : "Couldn't delete: ") + errorMessage(error)),
    );
  };

  return (
    <div className="vq-space-card" data-slug={space.slug}>
      <div className="vq-space-card__header">
        <SpaceAvatar space={space} position={props.position} size={24} />
        <span className="vq-space-card__name">{space.name}</span>
        <button
          type="button"
          className="vq-tree-action is-visible"
          title="Space actions"
          aria-label={"Actions for " + space.name}
          onClick={(e) => setSpaceMenu(e.currentTarget)}
        >
          ⋯
        </button>
      </div>
      <Menu anchor={spaceMenu} onClose={() => setSpaceMenu(null)} label={"Actions for " + space.name}>
        <MenuItem
          danger
          onSelect={() => {
            setSpaceMenu(null);
            setConfirmSpaceDelete(true);
          }}
        >
          Delete space
        </MenuItem>
      </Menu>
      {confirmSpaceDelete ? (
        <Dialog title={`Delete ${space.name}?`} open onClose={() => setConfirmSpaceDelete(false)}>
          <p>This removes the space and moves its files to Trash.</p>
          <div className="vq-dialog__actions">
            <button type="button" className="vq-button" onClick={() => setConfirmSpaceDelete(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="vq-button vq-button--danger"
              onClick={() => {
                setConfirmSpaceDelete(false);
                props.onDeleteSpace(space.slug);
              }}
            >
              Delete space
            </button>
          </div>
        </Dialog>
      ) : null}
      {status ? (
        <button type="button" className="vq-space-card__status" role="status" onClick={() => onStatus(null)}>
          {status}
        </button>
      ) : null}

      <TreeSectionHead
        label="Library"
        addLabel="Add to library"
        addDisabled={!space.path}
        sort={sort}
        onSort={props.onSort}
        onCreate={(kind) => setLibraryCreate(newCreateRequest(libraryDir ?? libraryRoot, kind))}
      />
      {libraryRoot ? (
        <div className="vq-library" data-root={libraryRoot}>
          <FileTree
            root={libraryRoot}
            sidebarOmittedNames={LIBRARY_HIDDEN}
            sort={sort}
            selectedPath={selectedEditor}
            createRequest={libraryCreate}
            emptyMessage="No files yet"
            onOpenFile={props.onOpenFile}
            onPathChanged={props.onPathChanged}
            onActiveDirChange={setLibraryDir}
            onDragEntryChange={(entry) =>
              props.onLibraryDrag(
                entry && entry.kind === "file"
                  ? { sourceSpaceSlug: space.slug, sourceLibraryRoot: libraryRoot, path: entry.path }
                  : null,
              )
            }
          />
        </div>
      ) : null}

      <div className="vq-section-head">
        <span className="vq-section-label">Projects</span>
        <span className="vq-section-head__spacer" />
        <button
          type="button"
          className="vq-tree-action is-visible"
          title="New project"
          aria-label="New project"
          onClick={() => setNewProject(true)}
        >
          +
        </button>
      </div>
      <div className="vq-projects">
        {newProject ? (
          <div className="vq-tree-row vq-tree-create">
            <NameInput placeholder="project name" onCommit={createProject} onCancel={() => setNewProject(false)} />
          </div>
        ) : null}
        {projects.active.map((p) => (
          <ProjectBlock
            key={projectKey(p)}
            project={p}
            expanded={expanded.has(projectKey(p))}
            onToggle={() => toggle(projectKey(p))}
            onExpand={() => expand(projectKey(p))}
            sort={sort}
            selectedEditor={selectedEditor}
            selectedTracker={selectedTracker}
            onOpenFile={props.onOpenFile}
            onPathChanged={props.onPathChanged}
            onOpenTracker={props.onOpenTracker}
            onArchive={(project) => void archive(project)}
            onPromote={(project, entry) => void promote(project, entry)}
            onStatus={onStatus}
            reloadProjects={() => void projects.reload()}
          />
        ))}
        {projects.active.length === 0 && !newProject ? <div className="vq-tree-empty">No projects yet</div> : null}
      </div>

      <div className="vq-section-head">
        <span className="vq-section-label">Archived</span>
      </div>
      <div className="vq-archived">
        {projects.archived.length === 0 ? (
          <div className="vq-tree-empty">No archived projects</div>
        ) : (
          projects.archived.map((p) => (
            <div key={projectKey(p)} className="vq-archived__row" data-project={p.slug}>
              <span className="vq-archived__name">{p.name}</span>
              <button
                type="button"
                className="vq-tree-action is-visible"
                title="Restore project"
                aria-label={"Restore " + p.name}
                onClick={() => restoreOrDelete(p, "projects/restore")}
              >
                ↺
              </button>
              {confirmArchivedDelete === p.slug ? (
                <button type="button" className="vq-tree-confirm" onClick={() => restoreOrDelete(p, "projects/delete")}>
                  delete?
                </button>
              ) : (
                <button
                  type="button"
                  className="vq-tree-action is-visible"
                  title="Delete to Trash"
                  aria-label={"Delete " + p.name + " to Trash"}
                  onClick={() => setConfirmArchivedDelete(p.slug)}
                >
                  ×
                </button>
              )}
            </div>
          ))
        )}
      </div>
      {archiveDialog ? (
        <ArchiveProjectDialog
          projectName={archiveDialog.project.name}
          candidates={archiveDialog.candidates}
          onCancel={() => setArchiveDialog(null)}
          onArchive={(kept) => void archiveWith(archiveDialog.project, kept)}
        />
      ) : null}
    </div>
  );
}
