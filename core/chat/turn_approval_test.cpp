// Approvals of an interactive turn under a profile that asks before every
// write: the approval request reaches the client as a turn event, the
// user's answer through "turn/approve" decides the write, and a cancel
// while the call waits ends the turn.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/chat/chat_actor.h"
#include "core/credentials/credential_stores.h"
#include "core/model_client/provider_client.h"
#include "core/safety/permission_profile.h"
#include "core/service/build_service.h"
#include "core/testing/service_boot.h"
#include "core/tool_catalogue/register_builtin_tools.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/workspace/workspace_registry.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/uuid_v7.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::core::chat {
namespace {

using jsonrpc::Value;
using std::chrono::milliseconds;
using tavolen::testing::ScriptedResponse;

// Boots the service, then gives it a turn loop of its own whose tools ask before writing. Tests
// start a turn, wait for its events and send answers through the same method table that serves
// clients.
class ApprovalTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    const auto& provider = booted->provider;
    const auto& settings = booted->settings;
    // A profile that asks before every write.
    auto profile = safety::PermissionProfile::builtins({settings.data_dir});
    // The iterator points into the local profile list, so the policy change touches this copy
    // only. The dispatcher is built from the entry while the list is still alive.
    auto strict = std::find_if(profile.begin(), profile.end(),
                               [](const auto& p) { return p.name == ":workspace"; });
    // A missing entry has to stop the setup here, since the next line dereferences the iterator.
    ASSERT_NE(strict, profile.end());
    strict->approval_policy = safety::ApprovalPolicy::OnRequest;
    auto tools = std::make_shared<tools::ToolDispatcher>(
        tavolen::testing::open_service_database(*core_), *strict);
    const auto& workspace = service_->sources().workspace;
    tool_catalogue::register_builtin_tools(*tools, workspace);
    tool_pipeline::PipelineParts parts;
    parts.tools = tools;
    parts.workspaces = workspace::WorkspaceRegistry::create(workspace);
    // The new registry must be in place before any turn starts, because start_turn registers its
    // token with service_->turns(). The loop is given the service's own approval gate, so that an
    // answer sent through "turn/approve" can reach the call that waits there.
    service_->with_turns(std::make_shared<turns::TurnRegistry>(turns::regular_task_loop(
        {provider, std::make_shared<const tool_pipeline::ToolPipeline>(std::move(parts)),
         service_->approval_gate(), service_->sources().approvals, nullptr})));
    events_ = service_->subscribe_events();
    auto creating = service_->sources().threads->create_thread(std::nullopt, std::nullopt, "app");
    auto created =
        runtime_.block_on(runtime::spawn(runtime_.executor(), std::move(creating)).join());
    // Fatal, so that no test goes on with an empty thread id.
    if (!created || !*created) FAIL() << "the thread was not created";
    thread_id_ = (*created)->thread_id.str();
  }

  // Returns once the message is sent and does not wait for the turn. It could not wait: the turn
  // stops at the approval, which the test gives only after this call.
  std::string start_turn(std::string text) {
    const std::string turn_id = "turn_" + runtime::new_uuid_v7().hyphenated();
    runtime::CancellationToken token;
    // Registering the token first makes the turn known under its id before the actor can start it;
    // "turn/cancel" later names the turn by that id.
    service_->turns()->register_token(turn_id, token);
    turns::agent_op::UserMessage message{std::move(text), turn_id, std::nullopt, std::nullopt,
                                         token};
    runtime_.block_on(
        runtime::spawn(
            runtime_.executor(),
            send_to_chat_root(core_->chat(), protocol::ThreadId(thread_id_), std::move(message)))
            .join());
    return turn_id;
  }

  // The next event of the turn of that kind (others are passed over).
  std::optional<Value> wait_for(const std::string& turn_id, const std::string& kind) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto note = events_.try_recv();
      if (!note) {
        std::this_thread::yield();
        continue;
      }
      if (note->method != "turn/event" || !note->params || (*note->params)["turnId"] != turn_id) {
        continue;
      }
      // A reference into note, which lives for one round of the loop; the return below copies the
      // event out.
      const auto& event = (*note->params)["event"];
      if (event["kind"] == kind) return event;
    }
    return std::nullopt;
  }

  // Serves one request as if a client had sent it, with an in-memory channel in place of the
  // connection. No reply gives a null value, and a message other than a response gives the text
  // "error".
  Value route(const std::string& method, Value params) {
    auto [sender, receiver] = runtime::channel<jsonrpc::JsonRpcMessage>(runtime_.executor(), 4);
    jsonrpc::JsonRpcRequest request{
        jsonrpc::RequestId(std::int64_t{1}), method, std::move(params), {}};
    runtime_.block_on(
        runtime::spawn(runtime_.executor(),
                       core_->methods.serve(std::move(request),
                                            transport::ConnectionSender(std::move(sender)), core_))
            .join());
    // Read without waiting, because serve has already finished. A method that replied only later
    // would look like one without a reply.
    auto reply = receiver.try_recv();
    if (!reply) return Value();
    const auto* response = std::get_if<jsonrpc::JsonRpcResponse>(&*reply);
    return response ? response->result : Value("error");
  }

  // Destroyed last, after the service and the runtime, because the service keeps its data in this
  // directory.
  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  runtime::BroadcastReceiver<jsonrpc::JsonRpcNotification> events_;
  std::string thread_id_;
};

// Each case is one full turn with two model requests: the first answer calls fs_write, and the
// second request carries the result of that call back to the model. The cases share one thread and
// one server, so call ids and file names are numbered to keep them apart.
TEST_F(ApprovalTurns, TheUsersAnswerDecidesTheWriteAndReachesTheModel) {
  struct Case {
    const char* name;
    Value answer;  // the "turn/approve" params beside toolUseId
    bool written;
    std::string result_part;
  };
  const std::vector<Case> cases{
      {"yes", Value{{"approve", true}}, true, "bytesWritten"},
      {"no", Value{{"approve", false}}, false, "rejected by user"},
      {"no with reason", Value{{"approve", false}, {"reason", "not that file"}}, false,
       "not that file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string call_id = "toolu_" + std::to_string(++n);
    // The call names only the file, so this path also checks that the tool resolves it inside the
    // vault directory.
    const auto file = temp_.path() / "data" / "vault" / ("note" + std::to_string(n) + ".md");
    // Both answers are queued before the turn starts, since the second request follows as soon as
    // the approval is answered.
    server_.enqueue(ScriptedResponse::event_stream(tavolen::testing::anthropic_tool_call(
        call_id, "fs_write", Value{{"path", file.filename().string()}, {"content", "hello\n"}})));
    server_.enqueue(tavolen::testing::text_response({"ok"}));
    // The request log grows over the cases, so positions are taken relative to this count. In the
    // second case it is 2, and the request with the tool result is requests[3].
    const auto before = server_.requests().size();
    const auto turn_id = start_turn(std::string("write ") + c.name);
    const auto asked = wait_for(turn_id, "approvalRequested");
    if (!asked) FAIL() << "no approval was asked for " << c.name;
    EXPECT_EQ((*asked)["toolUseId"], call_id);
    EXPECT_FALSE(std::filesystem::exists(file));  // nothing runs before the answer
    auto params = c.answer;
    params["toolUseId"] = call_id;
    EXPECT_EQ(route("turn/approve", params), (Value{{"delivered", true}}));
    // The file is checked only after the turn has ended; right after the approval the write might
    // still be on its way.
    ASSERT_TRUE(wait_for(turn_id, "completed"));
    EXPECT_EQ(std::filesystem::exists(file), c.written);
    // An answer nobody waits for any more is not delivered.
    EXPECT_EQ(route("turn/approve", params), (Value{{"delivered", false}}));
    const auto requests = server_.requests();
    // Fatal, because the lines below index the second request of this turn.
    ASSERT_EQ(requests.size(), before + 2);
    // The model must learn the outcome: the write's result field after a yes, "rejected by user"
    // after a plain no, and the user's own words when a reason was given.
    EXPECT_NE(requests[before + 1].body.find(c.result_part), std::string::npos)
        << requests[before + 1].body;
  }
}

TEST_F(ApprovalTurns, ACancelWhileTheCallWaitsEndsTheTurn) {
  const auto file = temp_.path() / "data" / "vault" / "never.md";
  // Only one answer is queued, because a canceled turn must not go back to the model. The request
  // count at the end confirms this.
  server_.enqueue(ScriptedResponse::event_stream(tavolen::testing::anthropic_tool_call(
      "toolu_c", "fs_write", Value{{"path", "never.md"}, {"content", "x"}})));
  const auto turn_id = start_turn("write and wait");
  ASSERT_TRUE(wait_for(turn_id, "approvalRequested"));
  EXPECT_EQ(route("turn/cancel", Value{{"turnId", turn_id}}), Value(nullptr));
  // The turn ends with "canceled" and not "completed", so a wait for the usual end would time out
  // here.
  ASSERT_TRUE(wait_for(turn_id, "canceled"));
  EXPECT_FALSE(std::filesystem::exists(file));
  // A yes that comes after the cancel finds no waiting call and is not delivered. The file is
  // checked again afterwards to show that the late answer did not start the write.
  EXPECT_EQ(route("turn/approve", Value{{"toolUseId", "toolu_c"}, {"approve", true}}),
            (Value{{"delivered", false}}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace tavolen::core::chat
