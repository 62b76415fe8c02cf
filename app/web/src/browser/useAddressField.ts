// The address field: it shows the tab's address until the user edits it,
// and shows it again when they leave the field. A click into the native
// pane takes the focus from the web view, where WebKit fires the field's
// "blur" but no "focusout" (which React's onBlur listens to): the plain
// event ends the editing too.
import { useEffect, useRef, useState } from "react";

export function useAddressField(shown: string) {
  const [address, setAddress] = useState("");
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setAddress(shown);
  }, [shown, editing]);
  const fieldRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const field = fieldRef.current;
    if (!field) return;
    const leave = () => setEditing(false);
    field.addEventListener("blur", leave);
    return () => field.removeEventListener("blur", leave);
  }, []);
  return {
    address,
    fieldRef,
    change: setAddress,
    focus: () => setEditing(true),
    leave: () => {
      setEditing(false);
      setAddress(shown);
    },
  };
}
