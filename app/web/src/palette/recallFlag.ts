export const RECALL_ANSWERS_KEY = "tavolen.recallAnswers";

// "true" or "false" decide; anything else follows one-chat mode.
export function parseRecallAnswers(stored: unknown, oneChat: boolean): boolean {
  if (stored === true || stored === "true") return true;
  if (stored === false || stored === "false") return false;
  return oneChat;
}

export function readRecallAnswers(oneChat: boolean, storage: () => Storage = () => window.localStorage): boolean {
  try {
    return parseRecallAnswers(storage().getItem(RECALL_ANSWERS_KEY), oneChat);
  } catch {
    return false;
  }
}
