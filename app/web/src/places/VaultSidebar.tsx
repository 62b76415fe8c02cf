// The vault-style sidebar: every space as a block with its own tree, the
// archived spaces, the whole vault's tree and the threads.
import { useState } from "react";
import type { ThreadSummary } from "../bridge/coreMethods";
import { FileTree } from "../files/FileTree";
import { NameInput } from "../files/NameInput";
import { newCreateRequest, type CreateRequest } from "../files/createRequest";
import { isSameOrInside } from "../files/treeRules";
import { readTreeSort, writeTreeSort, type FileTreeSort } from "../files/treeSort";
import { Menu, MenuItem, afterMenuClosed } from "../ui/Menu";
import { ImportDialog } from "../onboarding/ImportDialog";
import type { WorkspacePlaces } from "./SpacesSidebar";
import { TreeSectionHead } from "./TreeSectionHead";
import { NEW_SPACE_DRAFT_SLUG, type SpaceItem, type SpacesNavigation } from "./sidebarTypes";

export interface VaultPlaces {
  globalRoot: string;
  archivedSpaces: readonly SpaceItem[];
  onRenameSpace: (slug: string, name: string) => void;
  onArchiveSpace: (slug: string) => void;
  onRestoreSpace: (slug: string) => void;
  onVaultImported: () => void;
  showThreads: boolean;
  threads: readonly ThreadSummary[];
  activeThread: string | null;
  onOpenThread: (threadId: string) => void;
  onNewChat: () => void;
}

const SPACE_HIDDEN = ["state.json", ".tavolen", "overview.md"];
const VAULT_HIDDEN = ["state.json"];
const VAULT_TOP_HIDDEN = ["spaces", "connectors", "snapshots"];

function VaultSpaceBlock({
  space,
  places,
  vault,
  sort,
  onOpen,
}: {
  space: SpaceItem;
  places: WorkspacePlaces;
  vault: VaultPlaces;
  sort: FileTreeSort;
  onOpen: () => void;
}) {
  const [renaming, setRenaming] = useState(false);
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const [confirm, setConfirm] = useState(false);
  const open = !!space.path && places.selectedEditor !== null && isSameOrInside(places.selectedEditor, space.path);
  const overview = space.path + "/overview.md";
  const close = () => {
    setMenu(null);
    setConfirm(false);
  };
  return (
    <div className="vq-vault-space" data-slug={space.slug}>
      <div className="vq-project__row" title="Open space overview" onClick={() => !renaming && onOpen()}>
        <span className="vq-vault-dot" aria-hidden="true" />
        {renaming ? (
          <NameInput
            initial={space.name}
            placeholder="space name"
            commitOnEmptyBlur
            onCommit={(text) => {
              setRenaming(false);
              vault.onRenameSpace(space.slug, text);
            }}
            onCancel={() => setRenaming(false)}
          />
        ) : (
          <span className="vq-project__name">{space.name}</span>
        )}
        <button
          type="button"
          className="vq-tree-action"
          aria-label={"Actions for " + space.name}
          onClick={(e) => {
            e.stopPropagation();
            setMenu(e.currentTarget);
          }}
        >
          ⋯
        </button>
      </div>
      <Menu anchor={menu} onClose={close} label={"Actions for " + space.name}>
        <MenuItem
          onSelect={() => {
            close();
            afterMenuClosed(() => setRenaming(true));
          }}
        >
          Rename
        </MenuItem>
        <MenuItem
          onSelect={() => {
            close();
            vault.onArchiveSpace(space.slug);
          }}
        >
          Archive
        </MenuItem>
        <MenuItem
          danger
          onSelect={() => {
            if (!confirm) return setConfirm(true);
            close();
            places.onDeleteSpace(space.slug);
          }}
        >
          {confirm ? "Confirm delete" : "Delete to Trash"}
        </MenuItem>
      </Menu>
      <div className="vq-project__body">
        <button
          type="button"
          className={
            "vq-project__link" +
            (places.selectedEditor === overview && places.selectedTracker !== space.slug ? " is-selected" : "")
          }
          onClick={() => places.onOpenFile(overview)}
        >
          Overview
        </button>
        <button
          type="button"
          className={"vq-project__link" + (places.selectedTracker === space.slug ? " is-selected" : "")}
          onClick={() => places.onOpenTracker({ slug: space.slug, name: space.name, path: space.path, active: false })}
        >
          Todo
        </button>
        {space.path ? (
          <FileTree
            key={space.slug + ":" + String(open)}
            root={space.path}
            defaultOpen={open}
            sidebarOmittedNames={SPACE_HIDDEN}
            sort={sort}
            selectedPath={places.selectedEditor}
            onOpenFile={places.onOpenFile}
            onPathChanged={places.onPathChanged}
          />
        ) : null}
      </div>
    </div>
  );
}

export function VaultSidebar({
  nav,
  places,
  vault,
}: {
  nav: SpacesNavigation;
  places: WorkspacePlaces;
  vault: VaultPlaces;
}) {
  const [sort, setSort] = useState<FileTreeSort>(readTreeSort);
  const [archivedOpen, setArchivedOpen] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [vaultDir, setVaultDir] = useState<string | null>(null);
  const [vaultCreate, setVaultCreate] = useState<CreateRequest | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  // The sidebar is rebuilt after an import, so the dialog tells it only once
  // it closes.
  const [imported, setImported] = useState(false);
  const spaces = nav.spaces;
  return (
    <div className="vq-sidebar" data-sidebar="vault">
      <div className="vq-section-head">
        <span className="vq-section-label is-top">Spaces</span>
        <span className="vq-section-head__spacer" />
        <button type="button" className="vq-new-space" title="New / import space" onClick={nav.onNewSpace}>
          +
        </button>
      </div>
      {spaces.map((space) =>
        // The new space being made has no folder or actions yet: its row only
        // goes back to the page.
        space.slug === NEW_SPACE_DRAFT_SLUG ? (
          <div key={space.slug} className="vq-vault-space" data-slug={space.slug}>
            <div className="vq-project__row" title="Back to the new space" onClick={() => nav.onOpenSpace(space.slug)}>
              <span className="vq-vault-dot" aria-hidden="true" />
              <span className="vq-project__name">{space.name}</span>
            </div>
          </div>
        ) : (
          <VaultSpaceBlock
            key={space.slug}
            space={space}
            places={places}
            vault={vault}
            sort={sort}
            onOpen={() => nav.onOpenSpace(space.slug)}
          />
        ),
      )}
      {vault.archivedSpaces.length > 0 ? (
        <div className="vq-archived">
          <button type="button" className="vq-nav-item" onClick={() => setArchivedOpen((o) => !o)}>
            {(archivedOpen ? "▾" : "▸") + " Archived (" + vault.archivedSpaces.length + ")"}
          </button>
          {archivedOpen
            ? vault.archivedSpaces.map((space) => (
                <div key={space.slug} className="vq-archived__row" data-slug={space.slug}>
                  <span className="vq-archived__name">{space.name}</span>
                  <button
                    type="button"
                    className="vq-tree-action is-visible"
                    title="Restore space"
                    onClick={() => vault.onRestoreSpace(space.slug)}
                  >
                    ↺
                  </button>
                  {confirmDelete === space.slug ? (
                    <button
                      type="button"
                      className="vq-tree-confirm"
                      onClick={() => {
                        setConfirmDelete(null);
                        places.onDeleteSpace(space.slug);
                      }}
                    >
                      delete?
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="vq-tree-action is-visible"
                      title="Delete to Trash"
                      onClick={() => setConfirmDelete(space.slug)}
                    >
                      ×
                    </button>
                  )}
                </div>
              ))
            : null}
        </div>
      ) : null}
      {vault.globalRoot ? (
        <>
          <TreeSectionHead
            label="Vault"
            addLabel="Add to vault"
            sort={sort}
            onSort={(next) => {
              setSort(next);
              writeTreeSort(next);
            }}
            onCreate={(kind) => setVaultCreate(newCreateRequest(vaultDir ?? vault.globalRoot, kind))}
            moreToAdd={[{ label: "Import", onSelect: () => setImportOpen(true) }]}
          />
          <ImportDialog
            open={importOpen}
            onImported={() => setImported(true)}
            onClose={() => {
              setImportOpen(false);
              if (!imported) return;
              setImported(false);
              vault.onVaultImported();
            }}
          />
          <FileTree
            root={vault.globalRoot}
            sidebarOmittedNames={VAULT_HIDDEN}
            rootOmittedNames={VAULT_TOP_HIDDEN}
            sort={sort}
            selectedPath={places.selectedEditor}
            createRequest={vaultCreate}
            onOpenFile={places.onOpenFile}
            onPathChanged={places.onPathChanged}
            onActiveDirChange={setVaultDir}
            onCreated={() => vault.onVaultImported()}
          />
        </>
      ) : null}
      {vault.showThreads ? (
        <>
          <div className="vq-section-head">
            <span className="vq-section-label">Threads</span>
            <span className="vq-section-head__spacer" />
            <button type="button" className="vq-new-space" title="New thread" onClick={vault.onNewChat}>
              +
            </button>
          </div>
          {vault.threads.length === 0 ? (
            <div className="vq-tree-empty">no threads yet</div>
          ) : (
            vault.threads.slice(0, 12).map((t) => (
              <button
                key={t.threadId}
                type="button"
                className={"vq-project__link" + (t.threadId === vault.activeThread ? " is-selected" : "")}
                onClick={() => vault.onOpenThread(t.threadId)}
              >
                <span className="vq-vault-dot" aria-hidden="true" />
                {t.title?.trim() || "New thread"}
              </button>
            ))
          )}
        </>
      ) : null}
      <div className="vq-sidebar__spacer" />
      <button type="button" className="vq-nav-item" onClick={nav.onOpenReview}>
        Back office
      </button>
    </div>
  );
}
