// Work held for the user's review, through the headless host against the
// fake provider: a spawn the model asks to have reviewed waits as a card in
// the approvals queue, runs from a task file once approved (possibly
// edited), and leaves nothing when declined; and a gated write inside a
// continuation that a helper's report started is answered through the same
// queue, approved, declined or left to time out.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/storage/db.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/agent_wire.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kReviewWait{120000};

class HostReviewCards : public ::testing::Test {
 protected:
  HostReviewCards() { keep_root_files(data_dir()); }

  fs::path data_dir() const { return dir_.path() / "data"; }

  void store_setting(const std::string& key, const Value& value) const {
    fs::create_directories(data_dir());
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(core::config::Config(*db).set(key, value).has_value());
  }

  std::unique_ptr<HostSession> start() {
    const std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
    };
    auto session = std::make_unique<HostSession>(data_dir(), env);
    EXPECT_TRUE(session->started());
    return session;
  }

  static Value ask(HostSession& host, const std::string& method, Value params) {
    const auto id = host.request(method, std::move(params));
    auto reply = host.reply(id, kReviewWait);
    if (!reply) return Value{{"error", "no reply"}};
    return reply->contains("result") ? (*reply)["result"] : Value{{"error", (*reply)["error"]}};
  }

  static bool seen_or_read(HostSession& host, const std::function<bool(const Value&)>& done) {
    for (const auto& frame : host.seen) {
      if (done(frame)) return true;
    }
    return host.read_until(done, kReviewWait);
  }

  // The id of the next "approvals/added" after the `skip` already seen.
  static std::optional<std::int64_t> next_approval(HostSession& host, std::size_t skip) {
    std::size_t seen = 0;
    std::optional<std::int64_t> id;
    seen_or_read(host, [&](const Value& frame) {
      if (frame.value("method", "") != "approvals/added") return false;
      if (seen++ < skip) return false;
      id = frame["params"]["id"].get<std::int64_t>();
      return true;
    });
    return id;
  }

  // The queue's item of that id, as "approvals/list" shows it.
  static Value listed_item(HostSession& host, std::int64_t id) {
    const Value listed = ask(host, "approvals/list", Value::object());
    for (const auto& item : listed.value("items", Value::array())) {
      if (item["id"] == id) return item;
    }
    return Value();
  }

  std::vector<testing::ReceivedRequest> requests_starting(const std::string& prefix) const {
    std::vector<testing::ReceivedRequest> found;
    for (const auto& request : server_.requests()) {
      if (turn_input_text(request).starts_with(prefix)) found.push_back(request);
    }
    return found;
  }

  // The tool result block of call `call_id` the model was sent; null until then.
  Value result_block_for(const std::string& call_id) const {
    for (const auto& request : server_.requests()) {
      for (const auto& message : request.json().value("messages", Value::array())) {
        if (!message["content"].is_array()) continue;
        for (const auto& block : message["content"]) {
          if (block.value("type", "") == "tool_result" && block["tool_use_id"] == call_id) {
            return block;
          }
        }
      }
    }
    return Value();
  }

  std::vector<fs::path> task_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(data_dir() / "vault")) {
      if (entry.is_regular_file() && entry.path().parent_path().filename() == "tasks" &&
          entry.path().parent_path().parent_path().filename() == ".tavolen") {
        files.push_back(entry.path());
      }
    }
    return files;
  }

  testing::TempDir dir_;
  testing::FakeProviderServer server_;
};

TEST_F(HostReviewCards, AnApprovedCardRunsOnceFromItsTaskFileAndADeclinedOneNever) {
  server_.respond_with(
      when_told("Plan the launch quietly", tool_call("toolu_card", "spawn_agent",
                                                     Value{{"task", "Write the launch plan"},
                                                           {"label", "Launch planner"},
                                                           {"review_before_run", true}})));
  server_.respond_with(when_told(
      "Tidy the inbox quietly",
      tool_call(
          "toolu_skip", "spawn_agent",
          Value{{"task", "Tidy the inbox"}, {"label", "Tidier"}, {"review_before_run", true}})));
  server_.respond_with(when_told("Plan and execute the task ", text_response({"Plan written."})));
  server_.respond_with(
      when_told("A background agent you launched earlier", text_response({"Your plan is ready."})));
  server_.respond_with(when_answered(
      "toolu_card", [](const Value&) { return text_response({"Waiting for your review."}); }));
  server_.respond_with(when_answered(
      "toolu_skip", [](const Value&) { return text_response({"Waiting for your review."}); }));

  auto host = start();
  const auto sent = ask(*host, "turn/send", Value{{"text", "Plan the launch quietly"}});
  ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
  const auto card = next_approval(*host, 0);
  if (!card) FAIL() << "the spawn was not held for review";

  // The card waits with its fields drafted; nothing was spawned.
  const Value item = listed_item(*host, *card);
  EXPECT_EQ(item["kind"], "tool_call");
  EXPECT_EQ(item["status"], "pending");
  EXPECT_EQ(item["payload"]["parked"], true);
  EXPECT_EQ(item["payload"]["input"]["task_title"], "Draft Writing");
  EXPECT_EQ(item["payload"]["input"]["review_artifact"], "Draft document");
  EXPECT_EQ(item["payload"]["input"]["goals"],
            Value::array({"Complete the proposed task and return a concise summary of the "
                          "outcome."}));
  EXPECT_TRUE(requests_starting("Plan and execute the task ").empty());

  // Approved with the user's edits: the task file first, then the helper.
  Value edited = item["payload"]["input"];
  edited["task_title"] = "Launch: Plan #2";
  edited["goals"] = Value::array({"List the 3 launch dates", "  "});
  edited["review_artifact"] = "launch plan doc";
  const Value approved = ask(*host, "approvals/respond",
                             Value{{"id", *card}, {"action", "approve"}, {"editedInput", edited}});
  ASSERT_EQ(approved.value("delivered", false), true) << approved.dump();
  const Value& tool = approved["approvedTool"];
  EXPECT_EQ(tool["status"], "running") << approved.dump();
  EXPECT_EQ(tool["fromCache"], false);
  const std::string child = tool["result"].value("agent_id", "");
  EXPECT_TRUE(child.starts_with("agent:launch-planner-")) << tool.dump();
  const fs::path task_file = tool["result"].value("todo_task_path", "");
  EXPECT_EQ(task_file.filename(), "launch-plan-2.md");
  EXPECT_FALSE(tool["result"].contains("todo_link_warning"));

  ASSERT_TRUE(seen_or_read(
      *host, [&](const Value& frame) { return is_agent_event_of(frame, "retired", child); }));
  const auto child_requests = requests_starting("Plan and execute the task ");
  ASSERT_EQ(child_requests.size(), 1U);
  EXPECT_TRUE(turn_input_text(child_requests[0])
                  .starts_with("Plan and execute the task \"Launch: Plan #2\".\n\nOriginal "
                               "request:\nWrite the launch plan\n\nWork from the shared project "
                               "task file at " +
                               task_file.string()))
      << turn_input_text(child_requests[0]);
  const std::string text = testing::read_file(task_file);
  EXPECT_NE(text.find("title: \"Launch: Plan #2\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tavolen_agent_id: " + child + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## Goals\n\n- [ ] List the 3 launch dates\n\n## What you review\n\n"
                      "launch plan doc\n"),
            std::string::npos)
      << text;

  // A second approval runs nothing more.
  EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", *card}, {"action", "approve"}}),
            (Value{{"delivered", true}}));

  // A declined card: no helper, no task file.
  const auto second = ask(*host, "turn/send", Value{{"text", "Tidy the inbox quietly"}});
  ASSERT_TRUE(second.contains("turnId")) << second.dump();
  const auto skipped = next_approval(*host, 1);
  if (!skipped) FAIL() << "the second spawn was not held for review";
  EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", *skipped}, {"action", "decline"}}),
            (Value{{"delivered", true}}));
  EXPECT_EQ(listed_item(*host, *skipped)["status"], "declined");
  EXPECT_EQ(host->finish(kReviewWait), 0);

  EXPECT_EQ(requests_starting("Plan and execute the task ").size(), 1U);
  EXPECT_EQ(task_files(), std::vector<fs::path>{task_file});
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(last_message_text(request).find("Tidy the inbox\""), std::string::npos);
  }
}

// A helper's report starts a continuation of the chat, where nobody watches:
// a write there that must be approved (a hard-linked file) is queued, and
// "approvals/respond" hands the decision to the waiting turn.
class HostQueuedWrites : public HostReviewCards {
 protected:
  struct Written {
    std::string file_text;
    Value model_read;  // the tool result the model got
  };

  // Spawns a helper whose report leads the continuation to write `name`;
  // `answer` acts on the queued approval (given its id) and the outcome is
  // what the file and the model then hold.
  Written write_after_report(HostSession& host, const std::string& tag, std::size_t approvals_seen,
                             const std::function<void(std::int64_t)>& answer) {
    const std::string name = "linked-" + tag + ".md";
    const fs::path twin = dir_.path() / ("twin-" + tag + ".md");
    const fs::path file = data_dir() / "vault" / name;
    std::ofstream(twin) << "shared\n";
    fs::create_directories(file.parent_path());
    fs::create_hard_link(twin, file);
    const std::string call = "toolu_write_" + tag;
    server_.respond_with(
        when_told("Delegate " + tag,
                  tool_call("toolu_spawn_" + tag, "spawn_agent",
                            Value{{"task", "Report on " + tag}, {"label", "Reporter " + tag}})));
    server_.respond_with(when_answered("toolu_spawn_" + tag,
                                       [](const Value&) { return text_response({"Spawned."}); }));
    server_.respond_with(
        when_told("Report on " + tag, text_response({"Report-" + tag + " ready"})));
    server_.respond_with(
        when_told("Report-" + tag + " ready",
                  tool_call(call, "fs_write", Value{{"path", name}, {"content", "changed\n"}})));
    server_.respond_with(
        when_answered(call, [](const Value&) { return text_response({"Handled."}); }));

    const auto sent = ask(host, "turn/send", Value{{"text", "Delegate " + tag}});
    EXPECT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto queued = next_approval(host, approvals_seen);
    EXPECT_TRUE(queued) << "the write was not queued";
    if (!queued) return {};
    const Value item = listed_item(host, *queued);
    EXPECT_EQ(item["payload"]["toolUseId"], call);
    EXPECT_EQ(item["payload"]["name"], "fs_write");
    EXPECT_EQ(testing::read_file(file), "shared\n");  // nothing runs before the answer
    answer(*queued);
    // The model's next request carries the result; the turn's events that
    // follow it tell when to look.
    Written written;
    EXPECT_TRUE(seen_or_read(host, [&](const Value&) {
      written.model_read = result_block_for(call);
      return !written.model_read.is_null();
    })) << "the model did not get the result";
    written.file_text = testing::read_file(file);
    EXPECT_EQ(testing::read_file(twin), "shared\n");
    return written;
  }
};

TEST_F(HostQueuedWrites, TheUsersAnswerReachesTheWaitingContinuation) {
  auto host = start();
  const auto approved = write_after_report(*host, "yes", 0, [&](std::int64_t id) {
    EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", id}, {"action", "approve"}}),
              (Value{{"delivered", true}}));
  });
  EXPECT_EQ(approved.file_text, "changed\n");
  EXPECT_EQ(approved.model_read.value("is_error", false), false) << approved.model_read.dump();

  const auto declined = write_after_report(*host, "no", 1, [&](std::int64_t id) {
    EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", id}, {"action", "decline"}}),
              (Value{{"delivered", true}}));
    EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", id}, {"action", "approve"}}),
              (Value{{"delivered", true}}));
  });
  EXPECT_EQ(declined.file_text, "shared\n");
  EXPECT_EQ(declined.model_read.value("is_error", false), true);
  EXPECT_NE(declined.model_read.dump().find("declined by the user"), std::string::npos)
      << declined.model_read.dump();
  EXPECT_EQ(host->finish(kReviewWait), 0);
}

TEST_F(HostQueuedWrites, AnUnansweredWriteIsDeclinedWhenItsWaitRunsOut) {
  store_setting("headless_approval_timeout_secs", 1);
  auto host = start();
  const auto timed_out = write_after_report(*host, "late", 0, [](std::int64_t) {});
  EXPECT_EQ(timed_out.file_text, "shared\n");
  EXPECT_EQ(timed_out.model_read.value("is_error", false), true);
  EXPECT_NE(timed_out.model_read.dump().find("timed out"), std::string::npos)
      << timed_out.model_read.dump();
  // The run declined its item itself; a late answer changes nothing.
  const auto items = ask(*host, "approvals/list", Value{{"status", "declined"}})["items"];
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(ask(*host, "approvals/respond", Value{{"id", items[0]["id"]}, {"action", "approve"}}),
            (Value{{"delivered", true}}));
  EXPECT_EQ(host->finish(kReviewWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
