// Saved workflows run through the headless host against the fake provider:
// "workflows/run" answers before the run has done anything; the run is one
// headless turn in a thread of its own that no client hears of; its state
// records completed runs only; and its completion notice is posted to the
// user as the setting, the noise gate (at a local hour chosen through TZ)
// and a running turn allow.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/rollout/read_rollout.h"
#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "core/workflows/workflow_state.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using core::rollout::RolloutItem;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kRunWait{120000};

std::int64_t now_ms() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A POSIX TZ value under which the local hour is `hour` now.
std::string zone_at_local_hour(int hour) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int offset = hour - utc.tm_hour;  // local = UTC + offset
  return "TST" + std::string(offset > 0 ? "-" : "+") +
         std::to_string(offset < 0 ? -offset : offset);
}

std::string anthropic_error_body(const std::string& type, const std::string& message) {
  return Value{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// The text of an assistant message item; none for other items.
std::optional<std::string> assistant_text(const RolloutItem& item) {
  const auto* message = std::get_if<RolloutItem::AssistantMessage>(&item.value);
  return message ? std::optional<std::string>(message->content) : std::nullopt;
}

class HostWorkflowRuns : public ::testing::Test {
 protected:
  HostWorkflowRuns() { keep_root_files(data_dir()); }

  fs::path data_dir() const { return dir_.path() / "data"; }
  fs::path workflow_dir(const std::string& slug) const {
    return data_dir() / "vault" / ".tavolen" / "workflows" / slug;
  }

  void put_workflow(const std::string& slug, const std::string& document,
                    const std::optional<std::string>& config = std::nullopt) const {
    put_file(workflow_dir(slug) / "workflow.md", document);
    if (config) put_file(workflow_dir(slug) / "config.json", *config);
  }

  // Proactive posts switched off before the host first starts.
  void switch_posts_off() const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(core::config::Config(*db).set("one_chat.proactive_posts", false).has_value());
  }

  // A host whose local hour is `local_hour`.
  std::unique_ptr<HostSession> start(int local_hour) {
    const std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
        {"TZ", zone_at_local_hour(local_hour)},
    };
    auto session = std::make_unique<HostSession>(data_dir(), env);
    EXPECT_TRUE(session->started());
    return session;
  }

  static Value run(HostSession& host, const std::string& slug) {
    const auto id = host.request("workflows/run", Value{{"slug", slug}});
    const auto reply = host.reply(id, kRunWait);
    if (!reply) return Value{{"error", "no reply"}};
    return reply->contains("result") ? (*reply)["result"] : Value{{"error", (*reply)["error"]}};
  }

  // Waits until `done` holds, asking again after each round trip to the
  // host; false once the wait is over.
  static bool wait_until(HostSession& host, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kRunWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      if (!host.reply(host.request("thread/list", Value::object()), kRunWait)) return false;
    }
    return done();
  }

  std::optional<core::workflows::WorkflowState> state_of(const std::string& slug) const {
    const auto path = workflow_dir(slug) / "state.json";
    if (!fs::exists(path)) return std::nullopt;
    auto state = core::workflows::WorkflowState::from_json_text(testing::read_file(path));
    EXPECT_TRUE(state.has_value()) << testing::read_file(path);
    return state ? std::optional(*state) : std::nullopt;
  }

  std::vector<core::storage::SessionIndexRow> threads_from(const std::string& source) const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    if (!db) return {};
    auto page = core::storage::SessionIndex(*db).list(std::nullopt, 200);
    EXPECT_TRUE(page.has_value());
    std::vector<core::storage::SessionIndexRow> rows;
    if (!page) return rows;
    for (auto& row : page->rows) {
      if (row.source == source) rows.push_back(std::move(row));
    }
    return rows;
  }

  static std::vector<RolloutItem> transcript(const core::storage::SessionIndexRow& row) {
    auto contents = core::rollout::read_rollout_lines(row.path);
    EXPECT_TRUE(contents.has_value()) << row.path;
    return contents ? contents->items : std::vector<RolloutItem>{};
  }

  std::optional<std::string> live_segment() const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    if (!db) return std::nullopt;
    auto live = core::storage::AppState(*db).get("one_chat_live_segment");
    return live ? *live : std::nullopt;
  }

  static bool is_proactive_entry(const Value& frame) {
    return frame.value("method", "") == "stream/entry" &&
           frame["params"]["entry"].value("kind", "") == "proactive";
  }

  // The entries of the "stream/entry" notifications of proactive posts seen
  // so far.
  static std::vector<Value> proactive_entries(const HostSession& host) {
    std::vector<Value> entries;
    for (const auto& frame : host.seen) {
      if (is_proactive_entry(frame)) entries.push_back(frame["params"]["entry"]);
    }
    return entries;
  }

  testing::TempDir dir_;
  FakeProviderServer server_;
};

TEST_F(HostWorkflowRuns, AnswersAtOnceRunsInAThreadOfItsOwnAndPostsTheSummary) {
  put_workflow("digest",
               "---\nname: Daily digest\ndescription: Sum up the inbox.\n---\n\nRead the mail.\n",
               R"({"trigger":{"kind":"cron","spec":"*/5 * * * *"}})");
  std::promise<void> release;
  auto answer = text_response({"Three ", "new mails."});
  answer.hold = [gate = release.get_future().share()] { gate.wait(); };
  server_.enqueue(std::move(answer));
  auto host = start(12);

  const std::int64_t before = now_ms();
  EXPECT_EQ(run(*host, "digest"), (Value{{"started", true}, {"slug", "digest"}}));
  // Answered while the model's answer is still held back.
  EXPECT_FALSE(fs::exists(workflow_dir("digest") / "state.json"));
  release.set_value();
  ASSERT_TRUE(host->read_until(is_proactive_entry, kRunWait));
  const std::int64_t after = now_ms();

  // The run's own thread, with the prompt, the request and the answer.
  const auto runs = threads_from("workflow:digest");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].title, "Daily digest");
  const std::string prompt =
      "Run the scheduled workflow \"Daily digest\".\n\nSum up the inbox.\n\nSteps:\nRead the mail.";
  const auto items = transcript(runs[0]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], RolloutItem(RolloutItem::UserMessage{prompt}));
  EXPECT_TRUE(std::holds_alternative<RolloutItem::ModelRequest>(items[1].value));
  EXPECT_EQ(assistant_text(items[2]), "Three new mails.");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_NE(server_.requests()[0].body.find(Value(prompt).dump()), std::string::npos);

  // The completed run is recorded with the schedule's next fire time.
  const auto state = state_of("digest");
  if (!state) FAIL() << "the run left no state";
  const std::optional<std::int64_t> last_run_at = state->last_run_at;
  if (!last_run_at) FAIL() << "the run's time is not recorded";
  EXPECT_GE(*last_run_at, before);
  EXPECT_LE(*last_run_at, after);
  const std::int64_t next_second = *last_run_at / 1000 + 1;
  EXPECT_EQ(state->next_run_at, (next_second + 299) / 300 * 300 * 1000);
  EXPECT_FALSE(state->run_requested);
  EXPECT_EQ(state->enabled, std::nullopt);

  // No client heard of the run's turn; the notice opened a new thread.
  for (const auto& frame : host->seen) EXPECT_FALSE(is_turn_event(frame)) << frame.dump();
  const std::string notice = "Workflow \u201cDaily digest\u201d finished:\n\nThree new mails.";
  const auto posts = threads_from("proactive");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].title, "Tavolen update");
  const auto posted = transcript(posts[0]);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(assistant_text(posted[0]), notice);
  const auto entries = proactive_entries(*host);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["content"], notice);
  EXPECT_EQ(entries[0]["threadId"], posts[0].thread_id.str());
  EXPECT_EQ(live_segment(), posts[0].thread_id.str());
  EXPECT_EQ(host->finish(kRunWait), 0);
}

// A run whose model call fails is a failure: its state is not marked,
// nothing is posted, and its thread keeps the error.
TEST_F(HostWorkflowRuns, AFailedModelCallIsNotARecordedRun) {
  put_workflow("broken", "---\nname: Broken\n---\nTry.\n");
  server_.enqueue(ScriptedResponse::with_body(
      400, anthropic_error_body("invalid_request_error", "the request was refused")));
  auto host = start(12);
  EXPECT_EQ(run(*host, "broken"), (Value{{"started", true}, {"slug", "broken"}}));
  const auto failure_recorded = [&] {
    const auto runs = threads_from("workflow:broken");
    if (runs.size() != 1) return false;
    const auto items = transcript(runs[0]);
    return !items.empty() && assistant_text(items.back()).has_value();
  };
  ASSERT_TRUE(wait_until(*host, failure_recorded));
  ASSERT_TRUE(host->reply(host->request("thread/list", Value::object()), kRunWait));

  const auto items = transcript(threads_from("workflow:broken")[0]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<RolloutItem::UserMessage>(items[0].value));
  EXPECT_TRUE(std::holds_alternative<RolloutItem::ModelRequest>(items[1].value));
  const auto failure = assistant_text(items[2]);
  if (!failure) FAIL() << "the last item is not the assistant's";
  EXPECT_TRUE(failure->starts_with("The run failed: ")) << *failure;
  EXPECT_NE(failure->find("the request was refused"), std::string::npos) << *failure;
  EXPECT_FALSE(fs::exists(workflow_dir("broken") / "state.json"));
  EXPECT_TRUE(threads_from("proactive").empty());
  EXPECT_TRUE(proactive_entries(*host).empty());
  EXPECT_EQ(host->finish(kRunWait), 0);
}

// Runs that complete but post nothing: with posts switched off, and in a
// quiet hour. Their state is recorded all the same.
TEST_F(HostWorkflowRuns, PostsOffOrAQuietHourStillRecordTheRun) {
  const struct {
    const char* name;
    bool posts_on;
    int local_hour;
  } cases[] = {{"posts off", false, 12}, {"quiet hour", true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    keep_root_files(data_dir());
    if (!c.posts_on) switch_posts_off();
    put_workflow("w", "Plain steps.\n");
    server_.enqueue(text_response({"Done."}));
    auto host = start(c.local_hour);
    EXPECT_EQ(run(*host, "w"), (Value{{"started", true}, {"slug", "w"}}));
    ASSERT_TRUE(wait_until(*host, [&] { return state_of("w").has_value(); }));
    ASSERT_TRUE(host->reply(host->request("thread/list", Value::object()), kRunWait));
    EXPECT_EQ(threads_from("workflow:w").size(), 1u);
    const auto state = state_of("w");
    if (!state) FAIL() << "the run's state went";
    EXPECT_FALSE(state->run_requested);
    EXPECT_TRUE(threads_from("proactive").empty());
    EXPECT_TRUE(proactive_entries(*host).empty());
    EXPECT_EQ(host->finish(kRunWait), 0);
  }
}

// A second identical notice is held back as a duplicate; a different one
// joins the conversation the first opened; a notice that arrives while a
// turn runs in the live conversation opens a new "Tavolen update" thread.
TEST_F(HostWorkflowRuns, RepeatedPostsAndPostsDuringATurn) {
  put_workflow("w", "No frontmatter: the slug names it.\n");
  server_.enqueue(text_response({"Same."}));
  server_.enqueue(text_response({"Same."}));
  server_.enqueue(text_response({"Different."}));
  auto host = start(12);
  const std::string first_notice = "Workflow \u201cw\u201d finished:\n\nSame.";

  EXPECT_EQ(run(*host, "w"), (Value{{"started", true}, {"slug", "w"}}));
  ASSERT_TRUE(host->read_until(is_proactive_entry, kRunWait));
  const auto first_state = state_of("w");
  ASSERT_TRUE(first_state.has_value());
  EXPECT_EQ(run(*host, "w"), (Value{{"started", true}, {"slug", "w"}}));
  ASSERT_TRUE(wait_until(*host, [&] {
    const auto state = state_of("w");
    return threads_from("workflow:w").size() == 2 && state && state != first_state;
  }));
  EXPECT_EQ(run(*host, "w"), (Value{{"started", true}, {"slug", "w"}}));
  ASSERT_TRUE(host->read_until(is_proactive_entry, kRunWait));

  const auto entries = proactive_entries(*host);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["content"], first_notice);
  EXPECT_EQ(entries[1]["content"], "Workflow \u201cw\u201d finished:\n\nDifferent.");
  const auto posts = threads_from("proactive");
  ASSERT_EQ(posts.size(), 1u);
  const auto posted = transcript(posts[0]);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(assistant_text(posted[0]), first_notice);
  EXPECT_EQ(assistant_text(posted[1]), "Workflow \u201cw\u201d finished:\n\nDifferent.");
  EXPECT_EQ(threads_from("workflow:w").size(), 3u);

  // A user turn in the live conversation, held at the model.
  std::promise<void> release;
  auto held = text_response({"Hello."});
  held.hold = [gate = release.get_future().share()] { gate.wait(); };
  server_.enqueue(std::move(held));
  const auto sent = host->reply(host->request("turn/send", Value{{"text", "hello"}}), kRunWait);
  if (!sent || !sent->contains("result")) FAIL() << "the turn was not started";
  const std::string turn_id = (*sent)["result"]["turnId"].get<std::string>();
  const std::string live = (*sent)["result"]["threadId"].get<std::string>();
  EXPECT_EQ(live, posts[0].thread_id.str());
  ASSERT_TRUE(host->read_until(
      [&](const Value& frame) {
        return is_turn_event(frame) && frame["params"]["turnId"] == turn_id;
      },
      kRunWait));
  // The run's request is told apart from the held turn's.
  server_.respond_with(
      [](const testing::ReceivedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.body.find("Run the scheduled workflow") == std::string::npos) {
          return std::nullopt;
        }
        return text_response({"Meanwhile."});
      });
  EXPECT_EQ(run(*host, "w"), (Value{{"started", true}, {"slug", "w"}}));
  ASSERT_TRUE(host->read_until(is_proactive_entry, kRunWait));
  const auto during = proactive_entries(*host).back();
  EXPECT_EQ(during["content"], "Workflow \u201cw\u201d finished:\n\nMeanwhile.");
  EXPECT_NE(during["threadId"], live);
  const auto updates = threads_from("proactive");
  ASSERT_EQ(updates.size(), 2u);
  for (const auto& row : updates) EXPECT_EQ(row.title, "Tavolen update");
  release.set_value();
  ASSERT_TRUE(
      host->read_until([&](const Value& frame) { return ends_turn(frame, turn_id); }, kRunWait));
  // The running conversation did not receive the notice.
  for (const auto& row : updates) {
    if (row.thread_id.str() != live) continue;
    for (const auto& item : transcript(row)) {
      EXPECT_NE(assistant_text(item), "Workflow \u201cw\u201d finished:\n\nMeanwhile.");
    }
  }
  EXPECT_EQ(host->finish(kRunWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
