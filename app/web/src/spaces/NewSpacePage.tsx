import { useEffect, useState } from "react";
import { onFileDrop } from "../bridge/shellEvents";
import { callShell } from "../bridge/shellCommands";
import { errorMessage, sendRequest } from "../bridge/requests";
import { openDialogs } from "../ui/openDialogs";
import "./spaces.css";

const isEmpty = (items: Iterable<unknown>) => items[Symbol.iterator]().next().done === true;

export interface NewSpacePageProps {
  open: boolean;
  onClose: () => void;
  onCreated: (slug: string) => void;
  // Where the page's left edge stands: the sidebar's width.
  left: number;
}

function lastComponent(path: string): string {
  const parts = path.split("/").filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

// Creates the space and copies the added files into its Library; the root
// then activates it.
async function createSpace(name: string, paths: string[]): Promise<string> {
  const { slug } = await sendRequest("spaces/create", { name });
  if (paths.length) {
    const list = await sendRequest("spaces/list");
    const space = (list?.items ?? []).find((s) => s.slug === slug);
    if (!space) throw new Error("The new space could not be found");
    await callShell("onboarding_import_paths_to", {
      paths,
      destination: space.path + "/library",
      layout: "selectedItems",
    });
  }
  return slug;
}

export function NewSpacePage(props: NewSpacePageProps) {
  return props.open ? <NewSpaceBody {...props} /> : null;
}

function NewSpaceBody({ onClose, onCreated, left }: NewSpacePageProps) {
  const [name, setName] = useState("");
  const [paths, setPaths] = useState<string[]>([]);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [over, setOver] = useState(false);
  const add = (more: string[]) =>
    setPaths((list) => [...list, ...more.filter((p, i) => !list.includes(p) && more.indexOf(p) === i)]);

  useEffect(
    () =>
      onFileDrop((drop) => {
        if (drop.type === "enter" || drop.type === "over") setOver(true);
        else if (drop.type === "leave") setOver(false);
        else {
          setOver(false);
          add(drop.paths);
        }
      }),
    [],
  );
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A dialog opened above the page (settings) takes its own Escape.
      if (e.key === "Escape" && !busy && isEmpty(openDialogs())) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, onClose]);

  const pick = async () => {
    try {
      const picked: unknown = await callShell("onboarding_pick_items");
      if (Array.isArray(picked)) add(picked.filter((p): p is string => typeof p === "string"));
    } catch (e) {
      setError("Couldn’t open the picker: " + errorMessage(e));
    }
  };
  const trimmed = name.trim();
  const create = async () => {
    if (!trimmed || busy) return;
    setBusy(true);
    setError("");
    try {
      const slug = await createSpace(trimmed, paths);
      onClose();
      onCreated(slug);
    } catch (e) {
      setError("Couldn’t create the space: " + errorMessage(e));
      setBusy(false);
    }
  };
  return (
    <div className="vq-newspace" style={{ left }} role="region" aria-label="New space">
      <button
        className="vq-icon vq-newspace__close"
        aria-label="Close create space"
        title="Close"
        disabled={busy}
        onClick={onClose}
      >
        ×
      </button>
      <div className="vq-newspace__inner">
        <h2>New space</h2>
        <p>
          A space is a home for one line of work. Name it and pull in whatever files it should hold — you can add
          projects later, from inside.
        </p>
        <label className="vq-field">
          <span>Name</span>
          <input
            className="vq-input vq-wide"
            autoFocus
            placeholder="Social Media"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void create();
              }
            }}
          />
        </label>
        <div className="vq-field">
          <span>
            Add files <span className="vq-caption">· optional</span>
          </span>
          <button className={"vq-newspace__drop" + (over ? " is-over" : "")} onClick={() => void pick()}>
            Drop files or a folder here
          </button>
        </div>
        {paths.length ? (
          <ul className="vq-newspace__files">
            {paths.map((path) => {
              const last = lastComponent(path);
              return (
                <li key={path}>
                  <span>{last.includes(".") ? "📄" : "📁"}</span>
                  <span title={path}>{last}</span>
                  <button
                    className="vq-icon"
                    aria-label={"Remove " + last}
                    onClick={() => setPaths((list) => list.filter((p) => p !== path))}
                  >
                    ×
                  </button>
                </li>
              );
            })}
          </ul>
        ) : null}
        {error ? (
          <div className="vq-error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="vq-row-actions">
          <button className="vq-button vq-button--primary" disabled={!trimmed || busy} onClick={() => void create()}>
            {busy ? "Creating…" : "Create space"}
          </button>
          <span className="vq-caption">
            {paths.length
              ? "Selected files will be copied into the Library"
              : "Opens empty — add projects when you’re ready"}
          </span>
        </div>
      </div>
    </div>
  );
}
