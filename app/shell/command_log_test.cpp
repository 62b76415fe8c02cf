/*
 * Checks the log as its readers see it, by comparing the JSON from entries() with what the
 * recorded calls should have left. The cases cover answers out of order, odd arguments, unknown
 * places and several threads at once.
 */
#include "app/shell/command_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavolen::app {
namespace {

using nlohmann::json;

TEST(CommandLogTest, CallsKeepTheirOrderAndHowTheyEnded) {
  CommandLog log;
  // The three calls take the places 0, 1 and 2 in the order they are recorded.
  const auto handshake = log.record("app_initialize", json::object());
  const auto request = log.record("client_send_request",
                                  {{"method", "stream/entries"}, {"params", {{"limit", 50}}}});
  const auto shell = log.record("vault_config_get", json::object());
  // Answers come in any order; a second answer to a call changes nothing.
  log.settle(request, false, json("rpc error -32601: Method not found: stream/entries"));
  log.settle(handshake, true, json{{"name", "tavolen-app"}});
  // The call has already failed, so this success must neither change its state nor remove its
  // error.
  log.settle(request, true, json::object());
  EXPECT_EQ(log.entries(), json::parse(R"([
              {"cmd": "app_initialize", "state": "ok"},
              {"cmd": "client_send_request", "method": "stream/entries", "state": "error",
               "error": "rpc error -32601: Method not found: stream/entries"},
              {"cmd": "vault_config_get", "state": "pending"}
            ])"));
  // This call was never settled, which is why it is still pending above.
  EXPECT_EQ(shell, 2u);
}

TEST(CommandLogTest, OnlyANamedCoreMethodIsKept) {
  // A method is kept only when the command is a core request, its arguments are an object and the
  // method is a string. Each of the last three cases breaks one of these conditions.
  const struct {
    const char* command;
    json args;
    json expected;
  } cases[] = {
      {"client_send_request",
       {{"method", "config/get"}},
       {{"cmd", "client_send_request"}, {"method", "config/get"}, {"state", "pending"}}},
      {"client_send_request",
       {{"method", 7}},
       {{"cmd", "client_send_request"}, {"state", "pending"}}},
      {"client_send_request",
       json::array({"config/get"}),
       {{"cmd", "client_send_request"}, {"state", "pending"}}},
      {"vault_config_set",
       {{"method", "not a request"}},
       {{"cmd", "vault_config_set"}, {"state", "pending"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // A new log for each case, so the expected array holds a single entry.
    CommandLog log;
    log.record(c.command, c.args);
    EXPECT_EQ(log.entries(), json::array({c.expected}));
  }
}

TEST(CommandLogTest, APlaceNeverRecordedIsIgnored) {
  CommandLog log;
  // Nothing is recorded yet, so place 0 does not exist; the call that takes it afterwards must
  // still be pending.
  log.settle(0, true, nullptr);
  log.record("app_initialize", json::object());
  // One entry makes 0 the last valid place, so 1 is just past the end.
  log.settle(1, false, json("late"));
  EXPECT_EQ(log.entries(), json::parse(R"([{"cmd": "app_initialize", "state": "pending"}])"));
}

TEST(CommandLogTest, CallsFromManyThreadsAreAllKept) {
  CommandLog log;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread settles the place it was just given. If two calls shared a place, one entry
    // would stay pending and the last loop would find it.
    threads.emplace_back([&log] {
      for (int i = 0; i < 250; ++i)
        log.settle(log.record("app_initialize", json::object()), true, {});
    });
  }
  for (auto& thread : threads) thread.join();
  const json entries = log.entries();
  // 4 threads with 250 calls each make 1000 entries.
  ASSERT_EQ(entries.size(), 1000u);
  for (const auto& entry : entries) EXPECT_EQ(entry["state"], "ok");
}

}  // namespace
}  // namespace tavolen::app
