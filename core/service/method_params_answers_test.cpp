// What every method answers to params it cannot use: no params, params of
// another kind, each member missing or of the wrong type in the order the
// method reads them, and, for the families that can run without their
// components, what answers first when a component is absent. The answers are
// kept in method_params_answers_cases.inc, one JSON line per case, so a
// change of any reply text or of the order of checks shows here.
//
// After a deliberate change of an answer, record the table again:
//   TAVOLEN_RECORD_METHOD_ANSWERS=core/service/method_params_answers_cases.inc
//   build-asan/bin/tavolen_core_service_test --gtest_filter='MethodParamsAnswers*'
// with the variable set for the program.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/approval_queue/approval_methods.h"
#include "core/browser/browser_lock_methods.h"
#include "core/browser/browser_methods.h"
#include "core/dashboard/dashboard_methods.h"
#include "core/eval_capture/eval_capture_methods.h"
#include "core/mcp/mcp_methods.h"
#include "core/places/place_methods.h"
#include "core/service/build_service.h"
#include "core/threads/thread_methods.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::Value;

// The recorded cases: one JSON object a line,
// {"setup":..,"method":..,"params":..,"answer":..}; "params" is absent for a
// request without params.
constexpr std::string_view kRecordedCases =
#include "core/service/method_params_answers_cases.inc"
    ;

struct ProbedMember {
  const char* name;
  Value usable;  // a value of the member's type, so the next member is read
};

// The members each method reads, in the order it reads them. Every method of
// the table is probed with the generic shapes; these get one case per member.
const std::map<std::string, std::vector<ProbedMember>>& probed_members() {
  static const std::map<std::string, std::vector<ProbedMember>> members = {
      {"auth/setKey", {{"provider", "nobody"}, {"key", "k"}}},
      {"auth/clear", {{"provider", "nobody"}}},
      {"config/get", {{"key", "k"}}},
      {"config/set", {{"key", "k"}, {"value", 1}}},
      {"identity/set", {{"slot", "nowhere"}, {"content", "c"}}},
      {"thread/list", {{"cursor", "c"}, {"limit", 1}}},
      {"thread/start", {{"title", Value::array()}}},
      {"thread/resume", {{"threadId", "t"}}},
      {"thread/messages", {{"thread_id", "t"}}},
      {"thread/append_notice", {{"threadId", "t"}, {"text", "x"}}},
      {"thread/rollout", {{"thread_id", "t"}}},
      {"thread/archive", {{"threadId", "t"}}},
      {"search/messages", {{"query", "q"}, {"limit", -1}}},
      {"stream/entries", {{"beforeSeq", "b"}, {"limit", -1}}},
      {"fs/tree", {{"path", "../out"}}},
      {"fs/stat", {{"path", "../out"}}},
      {"fs/readFile", {{"path", "../out"}}},
      {"fs/writeFile", {{"path", "../out"}, {"content", "c"}}},
      {"fs/writeFileBase64", {{"path", "../out"}, {"data", "c"}}},
      {"fs/create", {{"path", "../out"}, {"kind", "dir"}}},
      {"fs/delete", {{"path", "../out"}, {"permanent", true}}},
      {"fs/move", {{"from", "../out"}, {"to", "../out2"}}},
      {"fs/openExternal", {{"path", "../out"}}},
      {"fs/reveal", {{"path", "../out"}}},
      {"fs/previewImage", {{"path", "../out"}}},
      {"spaces/create", {{"name", "Probe"}, {"slug", "probe"}, {"goal", "g"}, {"path", ""}}},
      {"spaces/import", {{"path", "/nonexistent/probe"}, {"name", "n"}}},
      {"spaces/delete", {{"slug", "nowhere"}}},
      {"spaces/rename", {{"slug", "nowhere"}, {"name", "n"}}},
      {"spaces/activate", {{"slug", "nowhere"}}},
      {"spaces/archive", {{"slug", "nowhere"}}},
      {"spaces/restore", {{"slug", "nowhere"}}},
      {"projects/list", {{"space", "nowhere"}}},
      {"projects/create", {{"space", "nowhere"}, {"name", "n"}}},
      {"projects/delete", {{"space", "nowhere"}, {"slug", "p"}}},
      {"projects/rename", {{"space", "nowhere"}, {"slug", "p"}, {"name", "n"}}},
      {"projects/archive", {{"space", "nowhere"}, {"slug", "p"}}},
      {"projects/restore", {{"space", "nowhere"}, {"slug", "p"}}},
      {"projects/promote",
       {{"space", "nowhere"}, {"slug", "p"}, {"paths", Value::array({"a", 1})}, {"dest", "d"}}},
      {"projects/candidates", {{"space", "nowhere"}, {"slug", "p"}}},
      {"export/create", {{"vaultOnly", true}, {"format", "archive"}, {"dest", "/nonexistent/x"}}},
      {"approvals/list", {{"status", "pending"}}},
      {"approvals/respond", {{"id", 99}, {"action", "approve"}, {"payload", 1}}},
      {"mcpElicitation/respond", {{"id", "e"}, {"action", "accept"}, {"content", 1}}},
      {"browser/commandResult", {{"id", 99}, {"ok", false}, {"error", "e"}}},
      {"eval/captureDraft", {{"threadId", "t"}, {"responseIndex", 0}}},
      {"turn/cancel", {{"turnId", "t"}}},
      {"turn/approve", {{"toolUseId", "u"}, {"approve", true}, {"reason", 1}}},
      {"turn/reroute", {{"turnId", "t"}}},
      {"model/get", {{"threadId", 1}}},
      {"model/set", {{"threadId", "t"}, {"model", 1}, {"thinkMode", 1}}},
      {"recall/query", {{"query", ""}}},
      {"recall/factEdit", {{"factId", 1}, {"text", "t"}, {"delete", false}}},
      {"workflows/run", {{"slug", "nowhere"}}},
      {"agent/spawn", {{"task", "t"}, {"label", 1}}},
      {"agent/result", {{"agentId", "a"}}},
      {"agent/cancel", {{"agentId", "a"}, {"thisOnly", true}}},
      {"agent/redirect", {{"agentId", "a"}, {"task", "t"}}},
      {"agent/list", {{"root", "a"}, {"visibleOnly", true}}},
      {"tasks/list", {{"root", "a"}, {"limit", 1}, {"offset", 1}}},
      {"tasks/get", {{"agentId", "a"}}},
      {"ui_layout/patch", {{"patch", Value::array()}, {"reason", "r"}}},
      {"ui_layout/snapshots/list", {{"limit", -1}}},
      {"ui_layout/revert", {{"snapshotVersion", 999}}},
      {"widget_data/read", {{"name", "nowhere"}, {"limit", -1}}},
      {"code_mode/get", {{"cellId", "c"}}},
      {"code_mode/report", {{"cellId", "c"}, {"scene", 1}, {"error", "e"}}},
  };
  return members;
}

// Probes beyond the generic shapes and the member walk: second spellings
// of a member, values a method refuses after reading them, and members read
// only once an earlier one is usable.
const std::map<std::string, std::vector<Value>>& extra_probes() {
  static const std::map<std::string, std::vector<Value>> probes = {
      {"initialize",
       {Value{{"clientInfo", {{"name", "c"}}}}, Value{{"clientInfo", 7}},
        Value{{"clientInfo", {{"name", "c"}}}, {"protocolVersion", 0}},
        Value{{"clientInfo", {{"name", "c"}}}, {"protocolVersion", 2}},
        Value{{"clientInfo", {{"name", "c"}}}, {"protocolVersion", -1}},
        Value{{"clientInfo", {{"name", "c"}}},
              {"protocolVersion", 1},
              {"capabilities", {{"optOutNotificationMethods", {"x"}}, {"acp", {{"spawn", true}}}}}},
        Value{{"clientInfo", {{"name", "c"}}}, {"capabilities", 7}},
        Value::array({Value{{"name", "c"}}, 1})}},
      {"eval/captureDraft",
       {Value{{"thread_id", "t"}, {"response_index", 0}}, Value{{"thread_id", 7}},
        Value{{"threadId", 7}, {"thread_id", "t"}, {"response_index", 0}},
        Value{{"threadId", "t"}, {"responseIndex", "x"}, {"response_index", 0}},
        Value{{"threadId", "t"}, {"response_index", -1}},
        Value{{"threadId", "t"}, {"responseIndex", 1.5}}}},
      {"approvals/respond",
       {Value{{"id", 1}, {"action", "approve"}}, Value{{"id", 1}, {"action", "bogus"}},
        Value{{"id", 1.5}, {"action", "approve"}}, Value{{"id", "1"}, {"action", "approve"}},
        Value{{"id", 18446744073709551615ull}, {"action", "approve"}},
        Value{{"id", 1}, {"action", "edit_then_approve"}, {"payload", {{"a", 1}}}}}},
      {"approvals/list", {Value{{"status", "pending"}}, Value{{"status", "approved"}}}},
      {"mcpElicitation/respond",
       {Value{{"id", "e"}, {"action", "bogus"}}, Value{{"id", "e"}, {"action", "decline"}}}},
      {"model/get", {Value{{"threadId", "t"}}}},
      {"model/set",
       {Value{{"model", "nope"}}, Value{{"thinkMode", "nope"}},
        Value{{"threadId", "t"}, {"model", "nope"}, {"thinkMode", "nope"}},
        Value{{"threadId", 7}, {"thinkMode", 7}}}},
      {"recall/query", {Value{{"query", "  "}}, Value::array({"q"})}},
      {"recall/factEdit",
       {Value{{"factId", 1}}, Value{{"factId", 1}, {"delete", true}},
        Value{{"factId", 1}, {"text", "  "}}, Value{{"factId", 1}, {"text", "new"}}}},
      {"workflows/run", {Value{{"slug", "nowhere"}}, Value{{"slug", 7}}}},
  };
  return probes;
}

// Methods whose probes would act on the desktop or outside the test's folder,
// or whose answer carries a fresh id or time; they are probed only in shapes
// that fail.
const std::set<std::string>& methods_probed_only_failing() {
  static const std::set<std::string> methods = {"thread/start", "ui_context/set", "export/create"};
  return methods;
}

// No params at all is written as a discarded value.
std::vector<Value> probes_of(const std::string& method) {
  std::vector<Value> probes = {Value(Value::value_t::discarded),
                               Value(nullptr),
                               Value::array(),
                               Value(7),
                               Value("text"),
                               Value::object()};
  static const std::vector<ProbedMember> kNoMembers;
  const auto found = probed_members().find(method);
  const auto& members = found == probed_members().end() ? kNoMembers : found->second;
  Value usable_so_far = Value::object();
  for (const auto& member : members) {
    probes.push_back(Value{{member.name, 7}});
    probes.push_back(Value{{member.name, nullptr}});
    Value wrong = usable_so_far;
    wrong[member.name] = Value{{"not", "this"}};
    probes.push_back(wrong);
    Value wrong_number = usable_so_far;
    wrong_number[member.name] = -3;
    probes.push_back(wrong_number);
    usable_so_far[member.name] = member.usable;
  }
  if (const auto extra = extra_probes().find(method); extra != extra_probes().end()) {
    probes.insert(probes.end(), extra->second.begin(), extra->second.end());
  }
  return probes;
}

// Times in milliseconds since the epoch differ from run to run.
void scrub_times(Value& value) {
  constexpr std::int64_t kYear2001Ms = 1'000'000'000'000;
  if (value.is_number_integer() && value.get<std::int64_t>() >= kYear2001Ms) value = "<time>";
  if (value.is_structured()) {
    for (auto& member : value) scrub_times(member);
  }
}

// The families bound with none of their components, to see which check
// answers first.
server::MethodTable bare_table() {
  server::MethodTable table;
  places::bind_place_methods(table, {});
  threads::bind_thread_methods(table, {});
  dashboard::bind_dashboard_methods(table, {});
  mcp::bind_mcp_methods(table, {});
  approval_queue::bind_approval_methods(table, {});
  eval_capture::bind_eval_capture_methods(table, {});
  browser::bind_browser_methods(table, {});
  browser::bind_browser_lock_methods(table, {});
  return table;
}

class MethodParamsAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSettings settings;
    settings.data_dir = temp_.path() / "data";
    settings.agent_mailbox_root = settings.data_dir / "acp";
    auto built = build_service(runtime_.executor(), nullptr, std::move(settings));
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    core_ = std::move(*built);
  }

  const server::MethodTable& table_of(const std::string& setup) const {
    return setup == "bare" ? bare_ : core_->methods;
  }

  // The answer as a value, the test's folder written as "<root>".
  Value answer(const std::string& setup, const std::string& method, const Value& params) {
    std::optional<Value> given;
    if (!params.is_discarded()) given = params;
    auto outcome =
        boost::asio::co_spawn(runtime_.executor(), table_of(setup).call(method, std::move(given)),
                              boost::asio::use_future)
            .get();
    Value written;
    if (outcome) {
      written = Value{{"result", *outcome}};
    } else {
      written =
          Value{{"error", {{"code", outcome.error().code}, {"message", outcome.error().message}}}};
      if (const auto& data = outcome.error().data) written["error"]["data"] = *data;
    }
    std::string text = written.dump();
    const std::string root = temp_.path().string();
    for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
      text.replace(at, root.size(), "<root>");
    }
    Value scrubbed = Value::parse(text);
    scrub_times(scrubbed);
    return scrubbed;
  }

  // Every case of the table, in a fixed order: the whole service, then the
  // bare families.
  std::vector<Value> cases() const {
    std::vector<Value> all;
    for (const std::string setup : {"service", "bare"}) {
      for (const auto& method : table_of(setup).methods()) {
        const auto* entry = table_of(setup).find(method);
        if (entry->kind == server::AnswerKind::kConnection) continue;
        for (const auto& params : probes_of(method)) {
          Value one{{"setup", setup}, {"method", method}};
          if (!params.is_discarded()) one["params"] = params;
          all.push_back(std::move(one));
        }
      }
    }
    return all;
  }

  tavolen::testing::TempDir temp_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<Core> core_;
  server::MethodTable bare_ = bare_table();
};

std::vector<Value> recorded_cases() {
  std::vector<Value> recorded;
  std::istringstream lines{std::string(kRecordedCases)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) recorded.push_back(Value::parse(line));
  }
  return recorded;
}

TEST_F(MethodParamsAnswersTest, EveryBadParamsAnswerStaysAsRecorded) {
  const std::vector<Value> probes = cases();
  if (const char* record = std::getenv("TAVOLEN_RECORD_METHOD_ANSWERS")) {
    std::ofstream out(record);
    out << "R\"cases(\n";
    for (Value one : probes) {
      const Value params =
          one.contains("params") ? one["params"] : Value(Value::value_t::discarded);
      one["answer"] = answer(one["setup"], one["method"], params);
      if (methods_probed_only_failing().contains(one["method"]) &&
          one["answer"].contains("result")) {
        continue;
      }
      out << one.dump() << "\n";
    }
    out << ")cases\"\n";
    GTEST_SKIP() << "recorded " << record;
  }
  std::set<std::string> probed;
  for (const Value& one : probes) {
    probed.insert(one.dump());
  }
  const std::vector<Value> recorded = recorded_cases();
  ASSERT_GT(recorded.size(), 500u);
  std::set<std::string> recorded_keys;
  for (const Value& one : recorded) {
    Value key = one;
    key.erase("answer");
    recorded_keys.insert(key.dump());
    const Value params = one.contains("params") ? one["params"] : Value(Value::value_t::discarded);
    EXPECT_EQ(answer(one["setup"], one["method"], params), one["answer"]) << key.dump();
  }
  // A probe left out of the table is one whose answer is no longer checked.
  for (const auto& key : probed) {
    const Value one = Value::parse(key);
    if (!methods_probed_only_failing().contains(one["method"])) {
      EXPECT_TRUE(recorded_keys.contains(key)) << "not recorded: " << key;
    }
  }
}

}  // namespace
}  // namespace tavolen::core::service
