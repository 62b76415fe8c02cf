// "Import to vault", opened from the Vault sidebar: local files and folders
// (imported as soon as they are chosen) or Google Drive files.
import { useCallback, useState } from "react";
import { errorMessage } from "../bridge/requests";
import { Dialog } from "../ui/Dialog";
import { localImport, pickItems } from "./commands";
import { driveTypeLabel } from "./drive";
import { importLocalPaths } from "./importLocal";
import { importedSomething, mergeImportSummaries } from "./importSummary";
import { DriveFileBadge, ErrorAlert, ImportResultList, ResultAlert, Spinner } from "./ImportParts";
import { IDLE, useDragHighlight, useDriveImport, useFileDrops, useRemoval, type ImportStatus } from "./importStatus";
import { useGoogleClient } from "./OnboardingFlow";
import "./onboarding.css";

type Step = "choose" | "local" | "google";

const TITLES: Record<Step, string> = {
  choose: "Import to vault",
  local: "Import from computer",
  google: "Import from Google Drive",
};

export function ImportDialog({
  open,
  onClose,
  onImported,
}: {
  open: boolean;
  onClose: () => void;
  onImported?: () => void;
}) {
  const [step, setStep] = useState<Step>("choose");
  const [status, setStatus] = useState<ImportStatus>(IDLE);
  const [picking, setPicking] = useState(false);
  const client = useGoogleClient(open);
  const drive = useDriveImport(client, setStatus, onImported);
  const removal = useRemoval(setStatus, onImported, false);
  const drag = useDragHighlight();

  const importPaths = useCallback(
    async (paths: string[]) => {
      setPicking(false);
      try {
        const answer = await importLocalPaths(paths, localImport);
        setStatus((s) => ({ busy: false, error: "", result: mergeImportSummaries(s.result, answer) }));
        if (answer && importedSomething(answer)) onImported?.();
      } catch (error) {
        setStatus((s) => ({ ...s, busy: false, error: errorMessage(error) }));
      }
    },
    [onImported],
  );

  const chooseLocal = async () => {
    if (status.busy) return;
    setStep("local");
    setStatus((s) => ({ ...s, busy: true, error: "" }));
    setPicking(true);
    let paths: string[];
    try {
      paths = await pickItems();
    } catch (error) {
      setPicking(false);
      setStatus((s) => ({ ...s, busy: false, error: errorMessage(error) }));
      return;
    }
    if (paths.length === 0) {
      setPicking(false);
      setStatus((s) => ({ ...s, busy: false }));
      return;
    }
    await importPaths(paths);
  };

  useFileDrops(open && step === "local", (drop) => {
    if (drop.type !== "drop" || drop.paths.length === 0 || status.busy) return;
    drag.setOver(false);
    setStatus((s) => ({ ...s, busy: true, error: "" }));
    void importPaths(drop.paths);
  });

  // Every close returns to the choose step with everything reset.
  const close = () => {
    if (status.busy) return;
    drive.reset();
    setStatus(IDLE);
    setPicking(false);
    setStep("choose");
    onClose();
  };
  const startDrive = () => {
    setStep("google");
    void drive.start();
  };
  const driveDisabled = status.busy || !client.clientId;

  return (
    <Dialog title={TITLES[step]} open={open} onClose={close} dismissible={!status.busy} wide>
      {step === "choose" ? (
        <>
          <p>Add files to the top level of your vault.</p>
          <div className="vq-import-choices">
            <button className="vq-button" onClick={() => void chooseLocal()}>
              Local files or folders
            </button>
            <button className="vq-button" disabled={driveDisabled} onClick={startDrive}>
              Import from Google Drive
            </button>
            <button className="vq-button" disabled>
              Notion <span className="vq-chip">Coming soon</span>
            </button>
          </div>
        </>
      ) : step === "local" ? (
        <>
          <p>
            Selected files copy into your vault root. Selected folders stay grouped, and Git repos are linked as
            projects.
          </p>
          <div
            className={
              "vq-drop-area vq-drop-area--button" + (drag.over ? " is-over" : "") + (status.busy ? " is-busy" : "")
            }
            role="button"
            tabIndex={0}
            {...drag.handlers}
            onClick={() => void chooseLocal()}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                void chooseLocal();
              }
            }}
          >
            <div>Drop files or folders here</div>
            <div className="muted">Or click to choose files and folders.</div>
          </div>
          <button className="vq-button" disabled={status.busy} onClick={() => void chooseLocal()}>
            Choose files or folders
          </button>
          {status.busy ? <Spinner text={picking ? "Choose files or folders in the picker…" : "Importing…"} /> : null}
        </>
      ) : (
        <>
          <p>Choose Drive files in your browser. Tavolen imports them after you select them.</p>
          <button
            className={"vq-button" + (drive.files.length === 0 ? " vq-button--primary" : "")}
            disabled={driveDisabled}
            onClick={startDrive}
          >
            Import from Google Drive
          </button>
          {drive.files.length ? (
            <ul className="vq-drive-files" style={{ maxHeight: 220 }}>
              {drive.files.map((f) => (
                <li key={f.id} className="vq-drive-files__row">
                  {drive.phase === "importing" ? (
                    <span className="spinner" />
                  ) : (
                    <DriveFileBadge mimeType={f.mimeType} />
                  )}
                  <div>
                    <div>{f.name}</div>
                    <div className="muted">{driveTypeLabel(f.mimeType)}</div>
                  </div>
                </li>
              ))}
            </ul>
          ) : null}
          {status.busy && drive.phase !== "importing" ? <Spinner text="Waiting for Google Drive…" /> : null}
        </>
      )}
      <ErrorAlert text={status.error} />
      <ResultAlert summary={status.result} />
      <ImportResultList summary={status.result} onRemove={removal.remove} removing={removal.removing} />
      <div className="vq-dialog__actions">
        {step !== "choose" && !status.busy && !status.result ? (
          <button className="vq-button" onClick={() => setStep("choose")}>
            Back
          </button>
        ) : null}
        <button className="vq-button vq-button--primary" disabled={status.busy} onClick={close}>
          {status.result ? "Continue" : "Close"}
        </button>
      </div>
    </Dialog>
  );
}
