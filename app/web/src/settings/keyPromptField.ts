// The API-key prompt's field. A typed key is held only until the prompt
// closes, whichever way it closes (saved, skipped, Escape, a click beside it):
// a closed prompt keeps no key in memory.
export interface KeyPromptField {
  key: string;
  saving: boolean;
  status: string;
}

export type KeyPromptEvent =
  { type: "typed"; key: string } | { type: "saving" } | { type: "failed"; status: string } | { type: "closed" };

export const EMPTY_KEY_FIELD: KeyPromptField = { key: "", saving: false, status: "" };

export function keyPromptField(state: KeyPromptField, event: KeyPromptEvent): KeyPromptField {
  switch (event.type) {
    case "typed":
      return { ...state, key: event.key };
    case "saving":
      return { ...state, saving: true, status: "" };
    case "failed":
      // The key stays, so that the user can try again.
      return { ...state, saving: false, status: event.status };
    case "closed":
      return EMPTY_KEY_FIELD;
  }
}
