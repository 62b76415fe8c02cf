// The core's protocol methods that the interface calls, and the
// notifications it listens to, with the shapes of their params and results
// as the core reads and writes them. Members the core leaves out when absent
// are optional here; callers still check what they read, since the answers
// come from another process.
import type { AgentRecord } from "../stores/agents";
import type { AgentEvent } from "../stores/agentReducer";
import type { QueueItem } from "../stores/queueItem";
import type { StreamEntry } from "../chat/streamEntries";
import type { TurnEvent } from "../chat/turnEvent";
import type { ModelEntry } from "../models/modelGrouping";

// Methods that take no params are called without any.
type NoParams = undefined;

export interface TurnRouting {
  kind: string;
  gapMs?: number;
  evidence: string[];
}

export interface TurnSendParams {
  text: string;
  threadId?: string;
  fresh?: boolean;
}

export interface TurnSendResult {
  turnId: string;
  threadId: string;
  routing: TurnRouting;
}

export interface TurnApproveParams {
  toolUseId: string;
  approve: boolean;
  reason?: string;
  agentId?: string;
  editedInput?: unknown;
}

export interface StreamEntriesParams {
  beforeSeq?: number;
  limit?: number;
}

export interface StreamEntriesResult {
  entries: StreamEntry[];
  nextBeforeSeq?: number | null;
}

export interface TranscriptMessage {
  role: "user" | "assistant";
  text: string;
}

export interface ThreadSummary {
  threadId: string;
  title?: string;
  createdAt: number;
  updatedAt: number;
}

export interface SpaceRecord {
  slug: string;
  name: string;
  path: string;
  origin: string;
  status: "active" | "archived";
  active: boolean;
  rootExists: boolean;
  icon: string | null;
  theme: string | null;
  flavors: unknown;
  goal: string | null;
}

// One entry of a folder listing; the times are milliseconds since the epoch,
// null where the file system keeps none.
export interface TreeEntry {
  name: string;
  path: string;
  kind: "file" | "dir";
  hasChildren: boolean;
  created?: number | null;
  modified?: number | null;
}

export interface ProjectRecord {
  space: string;
  slug: string;
  name: string;
  path: string;
  status: string;
  origin?: string;
  rootExists?: boolean;
}

// A top-level item of a project that archiving could keep in the Library.
export interface ArchiveCandidate {
  path: string;
  kind: "dir" | "file";
  size: number;
  modifiedAt?: number | null;
}

export interface PromoteResult {
  moved: string[];
  skipped: { path: string; reason: string }[];
}

type SpaceParams = { slug: string };
type ProjectParams = { space: string; slug: string };

export interface SkillSummary {
  slug: string;
  name: string;
  description: string;
  tier: string;
  enabled: boolean;
}

export interface SlashCommand {
  name: string;
  help: string;
}

// A type, not an interface: readers may look a section up by its name.
export type IdentityProfile = {
  identity: string;
  preferences: string;
  pinned_context: string;
};

export interface OwnershipRecord {
  resourceId: string;
  owner: string;
  group: string;
}

export interface ApprovalsRespondParams {
  id: unknown;
  action: string;
  reason?: string;
  editedInput?: unknown;
  payload?: unknown;
}

export interface AgentSpawnParams {
  task: string;
  label?: string;
  visibility?: "visible" | "background";
  scope?: string;
  flavor?: string;
}

// The dashboard's layout document: a tree of nodes. props is any JSON value
// (null when absent); children is empty when absent.
export interface LayoutNode {
  id: string;
  kind: string;
  props?: unknown;
  children?: LayoutNode[];
}

export interface UiLayoutAnswer {
  layout: { root: LayoutNode };
  version: number;
}

// One RFC 6902 operation of the kinds the interface sends.
export type JsonPatchOperation = { op: "add"; path: string; value: unknown } | { op: "remove"; path: string };

export interface WidgetDataRow {
  ts: number;
  payload: unknown;
}

export interface CodeCellView {
  cellId: string;
  code: string;
  error: string | null;
  scene: unknown;
  status: "running" | "done" | "failed";
}

export type CodeModeReportParams = { cellId: string; scene: unknown } | { cellId: string; error: string };
export interface ProviderStatusRecord {
  configured: boolean;
  source: string;
}

export interface AuthStatus {
  providers?: Record<string, ProviderStatusRecord>;
  configured?: boolean;
  source?: string;
}

export interface ModelInfo {
  model: string;
  models: ModelEntry[];
  thinkMode: string;
  thinkModes: { id: string; label: string }[];
}

export interface ConversationHit {
  threadId: string;
  turnIndex: number | null;
  snippet: string;
  createdAt?: number | null;
  threadTitle?: string | null;
}

export interface RecallFact {
  id: number;
  kind: string;
  text: string;
}

export interface RecallSource {
  seq: number;
  ts?: number | null;
  threadTitle?: string | null;
}

export interface RecallAnswer {
  kind: string;
  title?: string;
  summary?: string;
  lastActiveTs?: number | null;
  summaryTs?: number | null;
  facts?: RecallFact[];
  sources?: RecallSource[];
  fallbackHits?: ConversationHit[];
}

export type RecallFactEditParams = { factId: number; text: string } | { factId: number; delete: true };

// Method name → params and result. A method missing here cannot be called,
// and a call with the wrong params does not type-check.
// An agent's task card and its saved result, either may be absent.
export interface TaskDetail {
  card?: { taskTitle?: string; goals?: string[]; reviewArtifact?: string } | null;
  artifact?: { fileName?: string; content?: string } | null;
}

export interface CoreMethods {
  "agent/cancel": { params: { agentId: string; thisOnly?: boolean }; result: { canceled: number } };
  "agent/list": { params: { root?: string; visibleOnly?: boolean }; result: { agents: AgentRecord[]; total?: number } };
  "agent/redirect": { params: { agentId: string; task: string }; result: unknown };
  "agent/spawn": { params: AgentSpawnParams; result: { agentId: string } };
  "approvals/list": { params: { status?: string }; result: { items: QueueItem[] } };
  "approvals/respond": { params: ApprovalsRespondParams; result: unknown };
  "code_mode/get": { params: { cellId: string }; result: CodeCellView };
  "code_mode/report": { params: CodeModeReportParams; result: null };
  "config/get": { params: { key: string }; result: { key: string; value: unknown } };
  "fs/readFile": { params: { path: string }; result: { content?: string } };
  "fs/writeFile": { params: { path: string; content: string }; result: unknown };
  "fs/writeFileBase64": { params: { path: string; data: string }; result: unknown };
  "auth/clear": { params: { provider: string }; result: ProviderStatusRecord };
  "auth/setKey": { params: { provider: string; key: string }; result: ProviderStatusRecord };
  "auth/status": { params: NoParams; result: AuthStatus };
  "config/set": { params: { key: string; value: unknown }; result: unknown };
  "export/create": { params: { vaultOnly: boolean; format: string }; result: { dest: string } };
  "fs/stat": { params: { path: string }; result: unknown };
  "fs/tree": { params: { path: string }; result: { entries: TreeEntry[] } };
  "fs/previewImage": { params: { path: string }; result: { image?: unknown; paged?: unknown; media?: unknown } | null };
  "fs/openExternal": { params: { path: string }; result: unknown };
  "fs/reveal": { params: { path: string }; result: unknown };
  "identity/get": { params: NoParams; result: IdentityProfile };
  "identity/set": { params: { slot: string; content: string }; result: unknown };
  "model/get": { params: { threadId?: string }; result: ModelInfo };
  "model/set": { params: { model?: string; thinkMode?: string; threadId?: string }; result: ModelInfo };
  "permissionProfile/list": { params: NoParams; result: { profiles: { id: string }[] } };
  "recall/factEdit": { params: RecallFactEditParams; result: { ok: boolean } };
  "recall/query": { params: { query: string }; result: RecallAnswer };
  "fs/create": { params: { path: string; kind: "file" | "dir" }; result: null };
  "fs/delete": { params: { path: string }; result: null };
  "fs/move": { params: { from: string; to: string }; result: null };
  "projects/archive": { params: ProjectParams; result: null };
  "projects/candidates": { params: ProjectParams; result: { items: ArchiveCandidate[] } };
  "projects/create": { params: { space: string; name: string }; result: { space: string; slug: string } };
  "projects/delete": { params: ProjectParams; result: null };
  "projects/list": { params: { space: string }; result: { items: ProjectRecord[] } };
  "projects/promote": { params: ProjectParams & { paths: string[] }; result: PromoteResult };
  "projects/rename": { params: ProjectParams & { name: string }; result: null };
  "projects/restore": { params: ProjectParams; result: null };
  "resource/ownership": { params: NoParams; result: { resources: OwnershipRecord[] } };
  "search/messages": { params: { query: string; limit: number }; result: { results: ConversationHit[] } };
  "skills/list": { params: NoParams; result: { items: SkillSummary[]; errors: number } };
  "slash/commands": { params: NoParams; result: { commands: SlashCommand[] } };
  "spaces/activate": { params: { slug: string }; result: { slug: string; name: string } };
  "spaces/create": { params: { name: string; goal?: string }; result: { slug: string } };
  "spaces/archive": { params: SpaceParams; result: null };
  "spaces/delete": { params: SpaceParams; result: null };
  "spaces/import": { params: { path: string }; result: { slug: string } };
  "spaces/list": { params: NoParams; result: { items: SpaceRecord[] } };
  "spaces/rename": { params: SpaceParams & { name: string }; result: null };
  "spaces/restore": { params: SpaceParams; result: null };
  "stream/entries": { params: StreamEntriesParams; result: StreamEntriesResult };
  "tasks/get": { params: { agentId: string }; result: TaskDetail };
  "tasks/list": {
    params: { root?: string; limit?: number; offset?: number };
    result: { agents: AgentRecord[]; total: number };
  };
  "thread/append_notice": { params: { threadId: string; text: string }; result: null };
  "thread/list": {
    params: { cursor?: string; limit?: number };
    result: { threads: ThreadSummary[]; nextCursor?: string };
  };
  "thread/messages": { params: { thread_id: string }; result: { messages: TranscriptMessage[] } };
  "thread/resume": { params: { threadId: string }; result: null };
  "thread/start": { params: { title?: string }; result: { threadId: string } };
  "turn/approve": { params: TurnApproveParams; result: { delivered: boolean } };
  "turn/cancel": { params: { turnId: string }; result: null };
  "turn/reroute": { params: { turnId: string }; result: { threadId?: string } };
  "turn/send": { params: TurnSendParams; result: TurnSendResult };
  "terminal/lock": { params: NoParams; result: null };
  "terminal/unlock": { params: NoParams; result: null };
  "ui_context/set": { params: UiContextParams; result: unknown };
  "ui_layout/get": { params: NoParams; result: UiLayoutAnswer };
  "ui_layout/patch": { params: { reason: string; patch: JsonPatchOperation[] }; result: UiLayoutAnswer };
  "widget_data/read": { params: { name: string; limit: number }; result: { rows: WidgetDataRow[] } };
  "workflows/run": { params: { slug: string }; result: unknown };
  "workspace/scopes": { params: NoParams; result: { global: string } };
}

export type CoreMethod = keyof CoreMethods;
export type ParamsOf<M extends CoreMethod> = CoreMethods[M]["params"];
export type ResultOf<M extends CoreMethod> = CoreMethods[M]["result"];

// The arguments after the method name: none for a method without params.
export type ParamsArgs<M extends CoreMethod> = ParamsOf<M> extends NoParams ? [] : [params: ParamsOf<M>];

export interface TurnEventParams {
  turnId: string;
  threadId: string;
  agentId?: string;
  event: TurnEvent;
}

// What the user has open, for the assistant.
// The core merges what it is sent into what it holds, so each sender names
// only its own part.
export interface UiContextParams {
  editors?: { path: string; active: boolean }[];
  terminals?: { id: number; name: string; active: boolean }[];
  taskGoalEditing?: { path: string } | null;
  browserTabs?: { id: number; url: string; title: string; active: boolean }[];
  activeByGroup?: Record<string, number>;
}

// Notification name → params.
export interface CoreNotifications {
  "agent/event": { event: AgentEvent };
  "approvals/added": { id: number };
  "browser/changed": { pill?: string | null };
  "code_mode/changed": { cellId: string };
  "fs/changed": { path: string };
  "resource/ownership": { resources: OwnershipRecord[] };
  "stream/entry": { entry: StreamEntry };
  "thread/titled": { threadId: string; title: string };
  "turn/event": TurnEventParams;
  "ui_layout/changed": { version: number };
  "widget_data/changed": { name: string };
}

// One notification from the core, told apart by its method. Others may come
// too; a listener acts only on the methods it checks for.
export type CoreNotification = {
  [M in keyof CoreNotifications]: { method: M; params: CoreNotifications[M] };
}[keyof CoreNotifications];
