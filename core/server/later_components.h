#pragma once

// Components whose modules join the core later. The request server and the
// service hold each one through an optional shared handle, so until a module
// is wired into the boot its handle stays empty and the methods that need it
// answer the component's missing-component error. Wiring a module in means
// replacing its declaration here by the module's header.
namespace tavolen::core {

class ThreadStore;           // transcripts and the thread index
class UiLayoutStore;         // layout rows, snapshots and their change channel
class SpacesManager;         // spaces under the vault's "spaces" folder
class ProjectsManager;       // projects inside the spaces
class SkillsManager;         // the skills folder and its list
class SqliteMemoryStore;     // episodic and core memory
class ApprovalQueue;         // queued proposals and their decisions
class StreamStore;           // the activity stream
class WidgetDataStore;       // data recorded for widgets
class CodeModeStore;         // code-mode cells
class BrowserLockStore;      // the browser and terminal locks
class TopicStore;            // conversation topics, segments and facts
class AgentRegistry;         // the agent tree and its roster
class ResourceRegistry;      // ownership of shared resources
class UiContextStore;        // what the interface shows the user
class McpConnectionManager;  // MCP server connections and elicitations
class WebviewBridge;         // the browser pane's command channel
class WorkflowsManager;      // workflows under the layout folder
class WorkspaceState;        // the global workspace (active space and project)
class ToolDispatcher;        // the model's tools and their approval gate

}  // namespace tavolen::core
