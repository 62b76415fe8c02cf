// An entry of the approvals queue as "approvals/list" answers it.
export interface QueueItem {
  id: unknown;
  kind: string;
  payload?: unknown;
  created_at?: unknown;
  [key: string]: unknown;
}
