// Another view asks the conversation to post a durable assistant notice (one
// that is also recorded in the thread's transcript): the view fires this
// event, the mounted conversation posts the text.
export const ASSISTANT_NOTICE_REQUEST = "tavolen:assistant-notice-request";

export function requestAssistantNotice(text: string): void {
  window.dispatchEvent(new CustomEvent<string>(ASSISTANT_NOTICE_REQUEST, { detail: text }));
}
