// The modal dialogs on the page, each added while it is open, so that finding
// a visible one walks the open dialogs rather than the whole document (a long
// conversation holds hundreds of thousands of elements).
const dialogs = new Set<HTMLElement>();

export function addOpenDialog(dialog: HTMLElement): () => void {
  dialogs.add(dialog);
  return () => {
    dialogs.delete(dialog);
  };
}

export function openDialogs(): Iterable<HTMLElement> {
  return dialogs;
}
