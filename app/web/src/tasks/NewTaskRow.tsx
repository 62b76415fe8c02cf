// The Todo table's last row: a button that opens a form to name a new task.
import { useState } from "react";

export interface NewTaskForm {
  open: boolean;
  text: string;
  busy: boolean;
}

const CLOSED: NewTaskForm = { open: false, text: "", busy: false };

// The form's state; `add` creates the task and says whether it did.
export function useNewTaskForm(add: (text: string) => Promise<boolean>) {
  const [form, setForm] = useState<NewTaskForm>(CLOSED);
  const open = () => setForm({ open: true, text: "", busy: false });
  const close = () => setForm(CLOSED);
  const setText = (text: string) => setForm((f) => ({ ...f, text }));
  const submit = async () => {
    if (!form.text.trim() || form.busy) return;
    setForm((f) => ({ ...f, busy: true }));
    const ok = await add(form.text);
    if (ok) close();
    else setForm((f) => ({ ...f, busy: false }));
  };
  return { form, open, close, setText, submit };
}

export function NewTaskRow({ adding }: { adding: ReturnType<typeof useNewTaskForm> }) {
  const { form } = adding;
  return (
    <div role="row" className="vq-task-table__wide vq-task-table__new">
      <div role="cell">
        {form.open ? (
          <form
            className="vq-task-new"
            onSubmit={(event) => {
              event.preventDefault();
              void adding.submit();
            }}
          >
            <input
              className="vq-input"
              autoFocus
              aria-label="Task name"
              placeholder="Task name"
              value={form.text}
              onChange={(event) => adding.setText(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Escape") {
                  event.preventDefault();
                  adding.close();
                }
              }}
            />
            <button type="submit" className="vq-button vq-button--primary" disabled={!form.text.trim() || form.busy}>
              {form.busy ? "Adding..." : "Add"}
            </button>
          </form>
        ) : (
          <button type="button" className="vq-task-new__open" onClick={adding.open}>
            Add task...
          </button>
        )}
      </div>
    </div>
  );
}
