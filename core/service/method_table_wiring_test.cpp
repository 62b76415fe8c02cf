// The core's one method table as the composition root wires it: every
// method bound once, by the kind and the params rule it is answered with,
// and nothing answered that merely resembles a method.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cctype>
#include <map>

#include "core/service/build_service.h"
#include "core/testing/service_boot.h"
#include "jsonrpc/lenient_mapper.h"
#include "protocol/agents/agent_params.h"
#include "protocol/approvals/approval_params.h"
#include "protocol/browser/command_result_params.h"
#include "protocol/dashboard/dashboard_params.h"
#include "protocol/eval/eval_capture_params.h"
#include "protocol/files/file_params.h"
#include "protocol/mcp/elicitation_params.h"
#include "protocol/models/model_params.h"
#include "protocol/places/place_params.h"
#include "protocol/search/recall_params.h"
#include "protocol/search/search_params.h"
#include "protocol/session/initialize.h"
#include "protocol/settings/settings_params.h"
#include "protocol/tasks/task_params.h"
#include "protocol/threads/stream_params.h"
#include "protocol/threads/thread_params.h"
#include "protocol/threads/turn_params.h"
#include "protocol/ui_context/ui_context_params.h"
#include "protocol/workflows/workflow_params.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::params_rule_of;
using jsonrpc::ParamsRule;
using server::AnswerKind;

// What the table entry of one method has to show: the rule for its params and the kind of answer.
// Both are compared with the entry's own fields in the first test below.
struct Wiring {
  ParamsRule rule = ParamsRule::kOptional;
  AnswerKind kind = AnswerKind::kOnTheLoop;
};

// The rule is computed from the params record at compile time, not written out by hand, so a
// record whose rule changes moves the expectation with it, and the test then fails if the bound
// entry keeps the old rule. What is compared later is the rule alone, not the record's type. A row
// that passes no kind expects kOnTheLoop; "turn/send", for one, names kConnection instead.
template <class Params>
constexpr Wiring typed(AnswerKind kind = AnswerKind::kOnTheLoop) {
  return {params_rule_of<Params>(), kind};
}

// Every method the core answers, with its params record's rule.
const std::map<std::string, Wiring>& expected_wiring() {
  // Built on the first call and shared by both tests. The map sorts its keys, so the grouping of
  // the rows is for the reader only and has no effect on the order the tests see. A key written
  // twice would be kept once. A new method needs a row here and a higher count in the first test.
  static const std::map<std::string, Wiring> wiring = {
      // settings
      {"initialize", typed<protocol::InitializeRequestParams>()},
      {"initialized", typed<jsonrpc::NoParams>()},
      {"auth/status", typed<jsonrpc::NoParams>()},
      {"auth/setKey", typed<protocol::AuthSetKeyParams>(AnswerKind::kOwnTask)},
      {"auth/clear", typed<protocol::AuthClearParams>()},
      {"config/get", typed<protocol::ConfigGetParams>()},
      {"config/set", typed<protocol::ConfigSetParams>()},
      {"flags/list", typed<jsonrpc::NoParams>()},
      {"identity/get", typed<jsonrpc::NoParams>()},
      {"identity/set", typed<protocol::IdentitySetParams>()},
      {"permissionProfile/list", typed<jsonrpc::NoParams>()},
      {"skills/list", typed<jsonrpc::NoParams>()},
      {"slash/commands", typed<jsonrpc::NoParams>()},
      {"workspace/scopes", typed<jsonrpc::NoParams>()},
      // threads, search and the stream
      {"thread/list", typed<protocol::ThreadListParams>()},
      {"thread/start", typed<protocol::ThreadStartParams>()},
      {"thread/resume", typed<protocol::ThreadResumeParams>()},
      {"thread/messages", typed<protocol::ThreadMessagesParams>()},
      {"thread/append_notice", typed<protocol::ThreadAppendNoticeParams>()},
      {"thread/rollout", typed<protocol::ThreadRolloutParams>()},
      {"thread/archive", typed<protocol::ThreadArchiveParams>()},
      {"search/messages", typed<protocol::SearchMessagesParams>(AnswerKind::kOwnTask)},
      {"stream/entries", typed<protocol::StreamEntriesParams>(AnswerKind::kOwnTask)},
      // files
      {"fs/tree", typed<protocol::FilePathParams>()},
      {"fs/stat", typed<protocol::FilePathParams>()},
      {"fs/readFile", typed<protocol::FilePathParams>()},
      {"fs/writeFile", typed<protocol::FileWriteParams>()},
      {"fs/writeFileBase64", typed<protocol::FileWriteBase64Params>()},
      {"fs/create", typed<protocol::FileCreateParams>()},
      {"fs/delete", typed<protocol::FileDeleteParams>()},
      {"fs/move", typed<protocol::FileMoveParams>()},
      {"fs/openExternal", typed<protocol::FilePathParams>()},
      {"fs/reveal", typed<protocol::FilePathParams>()},
      {"fs/previewImage", typed<protocol::FilePathParams>(AnswerKind::kOwnTask)},
      // places and the export
      {"spaces/list", typed<protocol::SpacesListParams>()},
      {"spaces/create", typed<protocol::SpacesCreateParams>()},
      {"spaces/rename", typed<protocol::SpacesRenameParams>()},
      {"spaces/archive", typed<protocol::SpacesArchiveParams>()},
      {"spaces/restore", typed<protocol::SpacesRestoreParams>()},
      {"spaces/delete", typed<protocol::SpacesDeleteParams>()},
      {"spaces/activate", typed<protocol::SpacesActivateParams>()},
      {"spaces/import", typed<protocol::SpacesImportParams>()},
      {"projects/list", typed<protocol::ProjectsListParams>()},
      {"projects/create", typed<protocol::ProjectsCreateParams>()},
      {"projects/rename", typed<protocol::ProjectsRenameParams>()},
      {"projects/archive", typed<protocol::ProjectsArchiveParams>()},
      {"projects/restore", typed<protocol::ProjectsRestoreParams>()},
      {"projects/delete", typed<protocol::ProjectsDeleteParams>()},
      {"projects/promote", typed<protocol::ProjectsPromoteParams>()},
      {"projects/candidates", typed<protocol::ProjectsCandidatesParams>()},
      {"export/create", typed<protocol::ExportCreateParams>()},
      // approvals, the browser pane, what the interface shows and eval captures
      {"approvals/list", typed<protocol::ApprovalsListParams>()},
      {"approvals/respond", typed<protocol::ApprovalsRespondParams>()},
      {"mcpElicitation/respond", typed<protocol::McpElicitationRespondParams>()},
      {"browser/commandResult", typed<protocol::BrowserCommandResultParams>()},
      {"ui_context/set", typed<protocol::UiContextSetParams>()},
      {"eval/captureDraft", typed<protocol::EvalCaptureDraftParams>()},
      // turns, the model choice, recall, ownership and workflow runs
      {"turn/send", typed<protocol::TurnSendParams>(AnswerKind::kConnection)},
      {"turn/cancel", typed<protocol::TurnCancelParams>()},
      {"turn/approve", typed<protocol::TurnApproveParams>()},
      {"turn/reroute", typed<protocol::TurnRerouteParams>()},
      {"model/get", typed<protocol::ModelGetParams>()},
      {"model/set", typed<protocol::ModelSetParams>()},
      {"recall/query", typed<protocol::RecallQueryParams>()},
      {"recall/factEdit", typed<protocol::RecallFactEditParams>()},
      {"resource/ownership", typed<jsonrpc::NoParams>()},
      {"workflows/run", typed<protocol::WorkflowsRunParams>()},
      // the agents and their tasks, the locks and the dashboard
      {"agent/spawn", typed<protocol::AgentSpawnParams>(AnswerKind::kOwnTask)},
      {"agent/result", typed<protocol::AgentResultParams>(AnswerKind::kOwnTask)},
      {"agent/cancel", typed<protocol::AgentCancelParams>()},
      {"agent/redirect", typed<protocol::AgentRedirectParams>()},
      {"agent/list", typed<protocol::AgentListParams>()},
      {"agent/message", typed<protocol::AgentMessageParams>(AnswerKind::kConnection)},
      {"tasks/list", typed<protocol::TasksListParams>()},
      {"tasks/get", typed<protocol::TasksGetParams>()},
      {"terminal/lock", typed<jsonrpc::NoParams>()},
      {"terminal/unlock", typed<jsonrpc::NoParams>()},
      {"browser/lock", typed<jsonrpc::NoParams>()},
      {"browser/unlock", typed<jsonrpc::NoParams>()},
      {"browser/status", typed<jsonrpc::NoParams>()},
      {"ui_layout/get", typed<jsonrpc::NoParams>()},
      {"ui_layout/patch", typed<protocol::UiLayoutPatchParams>()},
      {"ui_layout/snapshots/list", typed<protocol::UiLayoutSnapshotsListParams>()},
      {"ui_layout/revert", typed<protocol::UiLayoutRevertParams>()},
      {"widget_data/read", typed<protocol::WidgetDataReadParams>()},
      {"code_mode/get", typed<protocol::CodeModeGetParams>()},
      {"code_mode/report", typed<protocol::CodeModeReportParams>()},
  };
  return wiring;
}

// Each test gets its own fixture, and with it a freshly booted service in its own folder, so
// nothing bound or stored in one test reaches the other.
class MethodTableWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = tavolen::testing::boot_service_without_provider(runtime_.executor(), temp_.path());
    // A fatal failure here leaves core_ null, but googletest then skips the test body, so table()
    // isn't reached with a null pointer. The streamed error is evaluated only on failure, when
    // there is an error to read.
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    core_ = std::move(*built);
  }
  // The reference points into core_, so it is good only while the fixture holds the service.
  const server::MethodTable& table() const { return core_->methods; }

  // Runs one request through the table and blocks the test's thread until it is answered. The
  // coroutine runs on the runtime's executor, so this must not be called from a handler's own
  // thread. A refusal comes back inside the result; an exception thrown by the coroutine would be
  // rethrown by get(). The params are an empty object, so they are present but name no member.
  server::RequestResult call(std::string method) {
    return boost::asio::co_spawn(runtime_.executor(),
                                 table().call(std::move(method), jsonrpc::Value::object()),
                                 boost::asio::use_future)
        .get();
  }

  // The order of these three matters: members are destroyed last to first, so the fixture lets go
  // of the service before the runtime it was built on ends, and the folder outlives both.
  tavolen::testing::TempDir temp_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<Core> core_;
};

TEST_F(MethodTableWiringTest, EveryMethodIsBoundOnceByItsKindAndItsRecordsRule) {
  std::vector<std::string> expected;
  // Walking the map yields the names in sorted order, for example "agent/cancel" before
  // "agent/list".
  for (const auto& [method, wiring] : expected_wiring()) expected.push_back(method);
  // Compares whole lists, so a missing method, an extra one or a different order fails. It relies
  // on methods() giving the names sorted, as the map does.
  EXPECT_EQ(table().methods(), expected);
  // The count is written out as well, so that adding or dropping a method in both the table and
  // the map still needs a deliberate change here.
  EXPECT_EQ(table().size(), 87u);
  // The list's front() is read only when the check fails, which means the list has an element; on
  // success the message is never evaluated.
  EXPECT_TRUE(table().rebound().empty()) << table().rebound().front();
  for (const auto& [method, wiring] : expected_wiring()) {
    const auto* entry = table().find(method);
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(entry, nullptr) << method;
    EXPECT_EQ(entry->params_rule, wiring.rule) << method;
    EXPECT_EQ(entry->kind, wiring.kind) << method;
    // Exactly one of the two handlers must be set, chosen by the kind. For "turn/send", a
    // kConnection method, handler must be empty and connection_handler set; for "thread/list" it
    // is the other way round.
    EXPECT_EQ(static_cast<bool>(entry->handler), wiring.kind != AnswerKind::kConnection) << method;
    EXPECT_EQ(static_cast<bool>(entry->connection_handler), wiring.kind == AnswerKind::kConnection)
        << method;
  }
}

// Lookup has to be exact: no folding of case, no trimming of spaces and no matching by prefix.
// Seven variants are tried for each name.
TEST_F(MethodTableWiringTest, NearMissesOfEveryMethodAreNotFound) {
  for (const auto& [method, wiring] : expected_wiring()) {
    std::string upper = method;
    // The character goes through unsigned char because toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string first_upper = method;
    // Needs a name that isn't empty and starts with a lower-case letter, as each expected name
    // does; otherwise the variant would equal the method itself and be found.
    first_upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first_upper[0])));
    // For "turn/send" these are "TURN/SEND", "Turn/send", "turn/send/", "turn/send/x", "turn/send
    // " and " turn/send" with a space at one end, and "/turn/send".
    for (const std::string& near : {upper, first_upper, method + "/", method + "/x", method + " ",
                                    " " + method, "/" + method}) {
      // Both ways in are checked: find() must return nothing, and call() below must refuse the
      // same name, so a looser match in either one shows.
      ASSERT_EQ(table().find(near), nullptr) << near;
      const auto answer = call(near);
      ASSERT_FALSE(answer.has_value()) << near;
      // The code -32601 is JSON-RPC's "method not found". The message must repeat the name exactly
      // as it was sent, so " turn/send" gives two spaces after the colon.
      EXPECT_EQ(answer.error(),
                jsonrpc::JsonRpcErrorObject::make(-32601, "Method not found: " + near));
    }
  }
}

}  // namespace
}  // namespace tavolen::core::service
