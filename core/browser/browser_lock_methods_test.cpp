// The user takes the browser over from the agents and hands it back: the
// lock's answers and the browser tabs' ownership.

#include "core/browser/browser_lock_methods.h"

#include <gtest/gtest.h>

#include "core/testing/method_answer.h"

namespace tavolen::core::browser {
namespace {

using protocol::AgentId;

using resources::OwnershipRecord;
using resources::ResourceId;
using resources::ResourceKind;

// The answers are compared as exact text, so the key order counts: "pill" comes before "state".
constexpr const char* kFreeAnswer = R"({"pill":"idle","state":"free"})";
constexpr const char* kUserLockedAnswer = R"({"pill":"you","state":"user_locked"})";

class BrowserLockMethodsTest : public ::testing::Test {
 protected:
  // Called by each test and not in a SetUp, because the dependencies copy the pointers: a test
  // that wants one absent must reset it before binding.
  void bind() { bind_browser_lock_methods(methods_, {lock_, registry_, context_}); }

  // Gives the result as JSON text or, for a refusal, the code and the message, as in "-32603 no
  // browser-lock store".
  std::string answer(std::string method) {
    return tavolen::testing::method_answer(methods_, std::move(method));
  }

  std::vector<OwnershipRecord> owners() {
    return registry_->with(
        [](const resources::ResourceRegistry& held) { return held.ownership_snapshot(); });
  }

  // Lists an inactive tab first: for 4, tab 5 and then the active tab 4. Code that took the first
  // tab instead of the active one would be caught.
  void show_browser_tab(std::uint64_t number) {
    context_->merge({{"browserTabs", {{{"id", number + 1}}, {{"id", number}, {"active", true}}}}});
  }

  // Writes ownership straight into the registry, so a test can start with tabs held by an agent.
  void record(const ResourceId& id, ResourceKind kind, const char* actor) {
    registry_->with(
        [&](resources::ResourceRegistry& held) { held.record(id, kind, AgentId(actor)); });
  }

  std::shared_ptr<BrowserLockStore> lock_ = std::make_shared<BrowserLockStore>();
  std::shared_ptr<resources::SharedResourceRegistry> registry_ =
      std::make_shared<resources::SharedResourceRegistry>(resources::ResourceRegistry());
  std::shared_ptr<ui_context::UiContextStore> context_ =
      std::make_shared<ui_context::UiContextStore>();
  server::MethodTable methods_;
};

TEST_F(BrowserLockMethodsTest, LockAndUnlockMoveTheLockAndTheActiveTabOfTheUser) {
  bind();
  // Both tabs belong to one agent but only 4 will be active, which shows that locking takes a
  // single tab and not all of the agent's.
  record(ResourceId::for_browser_tab(4), ResourceKind::Browser, "agent:scout-1");
  record(ResourceId::for_browser_tab(5), ResourceKind::Browser, "agent:scout-1");
  // The user's own terminal is not the browser's to hand back.
  record(ResourceId::for_terminal(1), ResourceKind::Terminal, "actor:user");
  show_browser_tab(4);
  // Subscribed before the first call, since a receiver gets only what is announced afterwards.
  auto changes = lock_->subscribe();

  EXPECT_EQ(answer("browser/status"), kFreeAnswer);
  EXPECT_EQ(answer("browser/lock"), kUserLockedAnswer);
  EXPECT_EQ(answer("browser/status"), kUserLockedAnswer);
  // Tab 4 changes its holder, yet its third field still names the agent that was recorded first.
  EXPECT_EQ(owners(), (std::vector<OwnershipRecord>{
                          {"browser.tab/4", AgentId("actor:user"), "agent:scout-1/browser"},
                          {"browser.tab/5", AgentId("agent:scout-1"), "agent:scout-1/browser"},
                          {"terminal/1", AgentId("actor:user"), "actor:user/terminal"}}));

  EXPECT_EQ(answer("browser/unlock"), kFreeAnswer);
  // The record of tab 4 is gone, not returned to the agent; the agent has to claim the tab again.
  EXPECT_EQ(owners(), (std::vector<OwnershipRecord>{
                          {"browser.tab/5", AgentId("agent:scout-1"), "agent:scout-1/browser"},
                          {"terminal/1", AgentId("actor:user"), "actor:user/terminal"}}));
  // One announcement a change; the status changes nothing.
  EXPECT_EQ(changes.try_recv(), BrowserLockState::kUserLocked);
  EXPECT_EQ(changes.try_recv(), BrowserLockState::kFree);
  // Two changes gave two announcements, so the two status calls added none.
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

TEST_F(BrowserLockMethodsTest, WithoutAnActiveTabTheUserTakesTabZero) {
  bind();
  EXPECT_EQ(answer("browser/lock"), kUserLockedAnswer);
  EXPECT_EQ(answer("browser/lock"), kUserLockedAnswer);  // again: still the user's
  // The context exists but reports no tab, so the number falls back to 0; the second lock leaves
  // the one record as it was.
  EXPECT_EQ(owners(), (std::vector<OwnershipRecord>{
                          {"browser.tab/0", AgentId("actor:user"), "actor:user/browser"}}));
}

TEST_F(BrowserLockMethodsTest, WithoutTheLockEveryMethodIsRefusedAndNoTabMoves) {
  lock_.reset();
  bind();
  // An active tab and a registry are both there, so the empty ownership list at the end comes from
  // the missing lock alone.
  show_browser_tab(2);
  for (const char* method : {"browser/lock", "browser/unlock", "browser/status"}) {
    EXPECT_EQ(answer(method), "-32603 no browser-lock store") << method;
  }
  EXPECT_TRUE(owners().empty());
}

TEST_F(BrowserLockMethodsTest, WithoutARegistryOnlyTheLockMoves) {
  registry_.reset();
  context_.reset();
  bind();
  EXPECT_EQ(answer("browser/lock"), kUserLockedAnswer);
  EXPECT_EQ(answer("browser/unlock"), kFreeAnswer);
  // Called directly as well, to cover a null context together with a null registry.
  user_take_browser(nullptr, nullptr);
  user_release_browser(nullptr);
}

}  // namespace
}  // namespace tavolen::core::browser
