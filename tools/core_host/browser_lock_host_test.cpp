// The browser lock through the headless host: the lock methods' answers,
// the "browser/changed" notifications, the active tab's ownership moving to
// the user and back, and the auto-lock rules the boot seeds in the vault.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using std::chrono::seconds;

// Generous: the host's boot, slow on a loaded machine, comes first.
constexpr seconds kLockWait{60};

const Value kFree{{"pill", "idle"}, {"state", "free"}};
const Value kUserLocked{{"pill", "you"}, {"state", "user_locked"}};

bool is_notification(const Value& frame, const char* method) {
  return frame.value("method", std::string()) == method && !frame.contains("id");
}

bool holds_user_tab(const Value& ownership, std::uint64_t tab) {
  const Value record{{"group", "actor:user/browser"},
                     {"owner", "actor:user"},
                     {"resourceId", "browser.tab/" + std::to_string(tab)}};
  const auto& resources = ownership["params"]["resources"];
  return std::find(resources.begin(), resources.end(), record) != resources.end();
}

class BrowserLockHostTest : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  std::filesystem::path rules_file() const {
    return data_dir() / "vault" / "connectors" / "_auto-lock.yaml";
  }

  // Reads frames until one from position `from` on satisfies `wanted`; its
  // position, or none on time-out.
  static std::optional<std::size_t> find_frame(HostSession& host, std::size_t from,
                                               const std::function<bool(const Value&)>& wanted) {
    const auto found_from = [&]() -> std::optional<std::size_t> {
      for (std::size_t i = from; i < host.seen.size(); ++i) {
        if (wanted(host.seen[i])) return i;
      }
      return std::nullopt;
    };
    if (auto found = found_from()) return found;
    if (!host.read_until([&](const Value& frame) { return wanted(frame); }, kLockWait)) {
      return std::nullopt;
    }
    return host.seen.size() - 1;
  }

  static Value result_of(HostSession& host, std::int64_t id) {
    const auto reply = host.reply(id, kLockWait);
    return reply ? reply->value("result", Value("no result")) : Value("no reply");
  }

  tavolen::testing::TempDir temp_;
};

TEST_F(BrowserLockHostTest, TheUserTakesTheBrowserAndItsActiveTabAndHandsThemBack) {
  HostSession host(data_dir(), {});
  ASSERT_TRUE(host.started());
  host.request("ui_context/set",
               Value::parse(R"({"browserTabs":[{"id":2},{"id":3,"active":true}]})"));
  EXPECT_EQ(result_of(host, host.request("browser/status")), kFree);

  const std::size_t before_lock = host.seen.size();
  EXPECT_EQ(result_of(host, host.request("browser/lock")), kUserLocked);
  EXPECT_TRUE(find_frame(host, before_lock, [](const Value& frame) {
    return is_notification(frame, "browser/changed") && frame["params"] == kUserLocked;
  })) << "no browser/changed for the lock";
  const auto taken = find_frame(host, before_lock, [](const Value& frame) {
    return is_notification(frame, "resource/ownership") && holds_user_tab(frame, 3);
  });
  ASSERT_TRUE(taken) << "the active tab never became the user's";
  EXPECT_EQ(result_of(host, host.request("browser/status")), kUserLocked);

  const std::size_t before_unlock = host.seen.size();
  EXPECT_EQ(result_of(host, host.request("browser/unlock")), kFree);
  EXPECT_TRUE(find_frame(host, before_unlock, [](const Value& frame) {
    return is_notification(frame, "browser/changed") && frame["params"] == kFree;
  })) << "no browser/changed for the unlock";
  EXPECT_TRUE(find_frame(host, *taken + 1, [](const Value& frame) {
    return is_notification(frame, "resource/ownership") && !holds_user_tab(frame, 3);
  })) << "the user's tab was never handed back";
  EXPECT_EQ(host.finish(seconds(10)), 0);
}

TEST_F(BrowserLockHostTest, TheBootSeedsTheRulesOnceAndTheLockStartsFreeEachTime) {
  expect_exchanges({{"browser/lock", std::nullopt, json(kUserLocked)}}, data_dir(), temp_.path());
  const auto seeded = tavolen::testing::read_file(rules_file());
  EXPECT_TRUE(seeded.starts_with("selectors:\n")) << seeded;
  EXPECT_NE(seeded.find("\ndomains:\n"), std::string::npos) << seeded;

  // Emptied by the user, the file stays empty; the lock is not kept.
  tavolen::testing::write_file(rules_file(), "");
  expect_exchanges({{"browser/status", std::nullopt, json(kFree)}}, data_dir(), temp_.path());
  EXPECT_EQ(tavolen::testing::read_file(rules_file()), "");
}

TEST_F(BrowserLockHostTest, AFolderInTheRulesFilesPlaceIsLeftAndTheBootGoesOn) {
  std::filesystem::create_directories(rules_file());
  expect_exchanges({{"browser/status", std::nullopt, json(kFree)}}, data_dir(), temp_.path());
  EXPECT_TRUE(std::filesystem::is_directory(rules_file()));
  EXPECT_TRUE(std::filesystem::is_empty(rules_file()));
}

}  // namespace
}  // namespace tavolen::tools
