// The first-run page: bring files, folders, Git repositories or Drive files
// into the vault, or start empty; then onboarding is done and, with no space
// yet, the first space is asked for.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, sendRequest } from "../bridge/requests";
import { FirstSpaceForm } from "../spaces/FirstSpaceForm";
import { Dialog } from "../ui/Dialog";
import { localImport, pickItems, readTextPreview } from "./commands";
import { driveCaption } from "./drive";
import { NO_GOOGLE_CLIENT, readGoogleClient, type GoogleClient } from "./googleClient";
import { importLocalPaths } from "./importLocal";
import { importedSomething, reviewEntry, type ReviewEntry } from "./importSummary";
import {
  DriveFileBadge,
  ErrorAlert,
  ImportOptionCard,
  ImportResultList,
  ResultAlert,
  Spinner,
  WarningAlert,
} from "./ImportParts";
import { ImportReview } from "./ImportReview";
import { IDLE, useDragHighlight, useDriveImport, useFileDrops, useRemoval, type ImportStatus } from "./importStatus";
import "./onboarding.css";

export const DRIVE_CONFIG_WARNING =
  "This app build is missing Google OAuth config. Add the client id and client secret before building the package.";

export function useGoogleClient(enabled = true): GoogleClient {
  const [client, setClient] = useState<GoogleClient>(NO_GOOGLE_CLIENT);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    void readGoogleClient(sendRequest).then((c) => live && setClient(c));
    return () => {
      live = false;
    };
  }, [enabled]);
  return client;
}

// Finishing: onboarding is marked done (a failure is ignored); with no space
// that is not archived the first-space step follows.
async function finishOnboarding(): Promise<"done" | "firstSpace"> {
  await sendRequest("config/set", { key: "onboarding_done", value: "true" }).catch(() => {});
  try {
    const list = await sendRequest("spaces/list");
    const items = Array.isArray(list?.items) ? list.items : [];
    return items.some((s) => s.status !== "archived") ? "done" : "firstSpace";
  } catch {
    return "done";
  }
}

interface ReviewState {
  entries: ReviewEntry[];
  reading: boolean;
}

function ComputerDialog({
  open,
  onClose,
  onContinue,
  finishing,
  onImported,
}: {
  open: boolean;
  onClose: () => void;
  onContinue: () => void;
  finishing: boolean;
  onImported?: () => void;
}) {
  const [status, setStatus] = useState<ImportStatus>(IDLE);
  const [review, setReview] = useState<ReviewState | null>(null);
  const generation = useRef(0);
  const drag = useDragHighlight();
  const removal = useRemoval(setStatus, onImported, true);

  const leaveReview = useCallback(() => {
    generation.current += 1;
    setReview(null);
    setStatus(IDLE);
  }, []);
  useEffect(() => {
    if (!open) leaveReview();
  }, [open, leaveReview]);

  const startReview = (paths: string[]) => {
    if (paths.length === 0) return;
    const pass = ++generation.current;
    setStatus(IDLE);
    const entries = paths.map(reviewEntry);
    setReview({ entries, reading: true });
    void Promise.all(
      entries.map((entry) =>
        entry.isCsv
          ? readTextPreview(entry.path).then(
              (text) => ({ ...entry, csvText: typeof text === "string" ? text : "" }),
              () => ({ ...entry, isCsv: false }),
            )
          : entry,
      ),
    ).then((read) => {
      if (pass === generation.current) setReview({ entries: read, reading: false });
    });
  };

  const pick = async () => {
    setStatus({ busy: true, result: null, error: "" });
    try {
      const paths = await pickItems();
      setStatus(IDLE);
      startReview(paths);
    } catch (error) {
      setStatus({ busy: false, result: null, error: errorMessage(error) });
    }
  };

  const importReviewed = async () => {
    if (!review) return;
    const paths = review.entries.map((e) => e.path);
    setStatus((s) => ({ ...s, busy: true, result: null, error: "" }));
    try {
      const answer = await importLocalPaths(paths, localImport);
      generation.current += 1;
      setReview(null);
      setStatus({ busy: false, result: answer, error: "" });
      if (answer && importedSomething(answer)) onImported?.();
    } catch (error) {
      setStatus((s) => ({ ...s, busy: false, error: errorMessage(error) }));
    }
  };

  useFileDrops(open, (drop) => {
    if (drop.type !== "drop" || drop.paths.length === 0 || status.busy || review?.reading) return;
    drag.setOver(false);
    startReview(drop.paths);
  });

  const close = () => {
    if (status.busy) return;
    onClose();
  };
  const count = review?.entries.length ?? 0;
  return (
    <Dialog title="Import from computer" open={open} onClose={close} wide>
      {review ? (
        <>
          <ImportReview entries={review.entries} reading={review.reading} busy={status.busy} error={status.error} />
          <div className="vq-dialog__actions">
            <button className="vq-button" disabled={status.busy} onClick={leaveReview}>
              Cancel
            </button>
            <button
              className="vq-button vq-button--primary"
              disabled={status.busy || review.reading || count === 0}
              onClick={() => void importReviewed()}
            >
              {"Import " + count + (count === 1 ? " file" : " files")}
            </button>
          </div>
        </>
      ) : (
        <>
          <p>
            I&apos;ll copy selected files into the top level of your Tavolen vault. Selected folders will appear as
            folders, and Git repos are linked as projects. CSVs preview as a spreadsheet first so you can confirm before
            anything is copied.
          </p>
          <div className={"vq-drop-area" + (drag.over ? " is-over" : "")} {...drag.handlers}>
            <div>Drop files or folders here</div>
            <div className="muted">Folders stay grouped. Hidden files are skipped and listed.</div>
          </div>
          <button className="vq-button" disabled={status.busy} onClick={() => void pick()}>
            Choose files or folders
          </button>
          {status.busy ? <Spinner text="Importing…" /> : null}
          <ErrorAlert text={status.error} />
          <ResultAlert summary={status.result} />
          <ImportResultList summary={status.result} onRemove={removal.remove} removing={removal.removing} />
          <div className="vq-dialog__actions">
            <button className="vq-button" onClick={close}>
              Close
            </button>
            <button className="vq-button vq-button--primary" disabled={status.busy || finishing} onClick={onContinue}>
              Continue
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}

function DriveDialog({
  open,
  onClose,
  onContinue,
  finishing,
  client,
  drive,
  status,
}: {
  open: boolean;
  onClose: () => void;
  onContinue: () => void;
  finishing: boolean;
  client: GoogleClient;
  drive: ReturnType<typeof useDriveImport>;
  status: ImportStatus;
}) {
  return (
    <Dialog title="Import from Google Drive" open={open} onClose={onClose} wide>
      <WarningAlert>{DRIVE_CONFIG_WARNING}</WarningAlert>
      <p>
        I&apos;ll open Google&apos;s file picker in your browser. Choose the Drive files to copy into your Tavolen
        vault, and I&apos;ll import them automatically after you select them.
      </p>
      {drive.files.length === 0 ? (
        <button
          className="vq-button vq-button--primary"
          disabled={status.busy || !client.clientId}
          onClick={() => void drive.start()}
        >
          Import from Google Drive
        </button>
      ) : (
        <ul className="vq-drive-files" style={{ maxHeight: 260 }}>
          {drive.files.map((f) => (
            <li key={f.id} className="vq-drive-files__row">
              <DriveFileBadge mimeType={f.mimeType} />
              <div>
                <div>{f.name}</div>
                <div className="muted">{driveCaption(f)}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
      {status.busy ? <Spinner text={drive.phase === "picking" ? "Waiting for Google Picker…" : "Importing…"} /> : null}
      <ErrorAlert text={status.error} />
      <ResultAlert summary={status.result} />
      <ImportResultList summary={status.result} />
      <div className="vq-dialog__actions">
        <button className="vq-button" onClick={onClose}>
          {status.busy ? "Cancel" : "Close"}
        </button>
        <button className="vq-button vq-button--primary" disabled={status.busy || finishing} onClick={onContinue}>
          Continue
        </button>
      </div>
    </Dialog>
  );
}

export function OnboardingFlow({ onDone, onImported }: { onDone: () => void; onImported?: () => void }) {
  const [dialog, setDialog] = useState<"computer" | "drive" | null>(null);
  const [finishing, setFinishing] = useState(false);
  const [firstSpace, setFirstSpace] = useState(false);
  const [driveStatus, setDriveStatus] = useState<ImportStatus>(IDLE);
  const client = useGoogleClient();
  const drive = useDriveImport(client, setDriveStatus, onImported);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const finish = async () => {
    if (finishing) return;
    setFinishing(true);
    const next = await finishOnboarding();
    if (!mounted.current) return;
    if (next === "done") {
      onImported?.();
      onDone();
      return;
    }
    setFinishing(false);
    setDialog(null);
    setFirstSpace(true);
  };

  const closeDrive = () => {
    drive.reset();
    setDriveStatus(IDLE);
    setDialog(null);
  };

  if (firstSpace)
    return (
      <div className="vq-onboarding vq-onboarding--first-space">
        <FirstSpaceForm
          onCreated={() => {
            onImported?.();
            onDone();
          }}
          onSkip={onDone}
        />
      </div>
    );

  return (
    <div className="vq-onboarding" role="main" aria-label="Welcome to Tavolen">
      <div className="vq-onboarding__inner">
        <div className="vq-onboarding__tile" aria-hidden="true">
          ✦
        </div>
        <div className="vq-onboarding__eyebrow">Welcome to Tavolen</div>
        <h1>Let me dive in and learn about you</h1>
        <p className="vq-onboarding__lead">
          Bring your notes and docs with you. Point me at where your work already lives and I&apos;ll set up your
          workspace.
        </p>
        <div className="vq-onboarding__cards">
          <ImportOptionCard
            title="Import from Google Drive"
            description="Connect your account and pick the docs you want me to learn from."
            icon="☁"
            recommended
            onClick={() => {
              drive.reset();
              setDriveStatus(IDLE);
              setDialog("drive");
            }}
          />
          <ImportOptionCard
            title="Import from computer"
            description="Choose files, folders, or Git repos from your computer."
            icon="📁"
            onClick={() => setDialog("computer")}
          />
          <ImportOptionCard
            title="Import from Notion"
            description="Drop a Notion export later. For now, start with Drive or local files."
            icon="N"
            disabled
          />
        </div>
        <button className="vq-link vq-onboarding__empty" disabled={finishing} onClick={() => void finish()}>
          Start empty — let it grow
        </button>
      </div>
      <ComputerDialog
        open={dialog === "computer"}
        onClose={() => setDialog(null)}
        onContinue={() => void finish()}
        finishing={finishing}
        onImported={onImported}
      />
      <DriveDialog
        open={dialog === "drive"}
        onClose={closeDrive}
        onContinue={() => void finish()}
        finishing={finishing}
        client={client}
        drive={drive}
        status={driveStatus}
      />
    </div>
  );
}
