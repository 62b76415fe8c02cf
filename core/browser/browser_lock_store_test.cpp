// The browser lock: its states, their pills and written forms, and what
// its listeners are told.

#include "core/browser/browser_lock_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "jsonrpc/json_writer.h"

namespace tavolen::core::browser {
namespace {

// Everything the receiver holds unread, in order.
std::vector<BrowserLockState> drain(runtime::BroadcastReceiver<BrowserLockState>& changes) {
  // Reading removes the states from the receiver, so a second drain returns only what was
  // announced in between.
  std::vector<BrowserLockState> states;
  while (auto state = changes.try_recv()) states.push_back(*state);
  return states;
}

// Goes through status_of and not a store, because the store's public calls reach only the free and
// the user-locked state.
TEST(BrowserLockStoreTest, EveryStateIsWrittenWithItsOwnPill) {
  const struct {
    BrowserLockState state;
    const char* json;
  } cases[] = {
      {BrowserLockState::kFree, R"({"pill":"idle","state":"free"})"},
      {BrowserLockState::kAgentLocked, R"({"pill":"agent","state":"agent_locked"})"},
      {BrowserLockState::kUserLocked, R"({"pill":"you","state":"user_locked"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonrpc::write_json(to_json(status_of(c.state))), c.json);
  }
}

TEST(BrowserLockStoreTest, AFreshStoreIsFreeAndIdle) {
  // Const on purpose: every read used here must work on a store that cannot be changed.
  const BrowserLockStore lock;
  EXPECT_EQ(lock.state(), BrowserLockState::kFree);
  EXPECT_EQ(lock.status_pill(), BrowserPill::kIdle);
  EXPECT_EQ(lock.status(), (BrowserLockStatus{BrowserLockState::kFree, BrowserPill::kIdle}));
}

TEST(BrowserLockStoreTest, ClaimAndReleaseEachAnnounceOneStateToEveryListener) {
  BrowserLockStore lock;
  auto first = lock.subscribe();
  // Each receiver has its own unread states, so draining the first takes nothing from the second.
  auto second = lock.subscribe();
  lock.claim_user();
  EXPECT_EQ(lock.status_pill(), BrowserPill::kYou);
  EXPECT_EQ(drain(first), std::vector{BrowserLockState::kUserLocked});
  EXPECT_EQ(drain(second), std::vector{BrowserLockState::kUserLocked});
  lock.release();
  EXPECT_EQ(lock.state(), BrowserLockState::kFree);
  EXPECT_EQ(lock.status_pill(), BrowserPill::kIdle);
  EXPECT_EQ(drain(first), std::vector{BrowserLockState::kFree});
  EXPECT_EQ(drain(second), std::vector{BrowserLockState::kFree});
}

// The store does not compare the new state with the old one, so four calls give four announcements
// though the state changes only twice.
TEST(BrowserLockStoreTest, ARepeatedChangeIsAnnouncedAgain) {
  BrowserLockStore lock;
  auto changes = lock.subscribe();
  lock.claim_user();
  lock.claim_user();
  lock.release();
  lock.release();
  EXPECT_EQ(drain(changes),
            (std::vector{BrowserLockState::kUserLocked, BrowserLockState::kUserLocked,
                         BrowserLockState::kFree, BrowserLockState::kFree}));
}

TEST(BrowserLockStoreTest, ChangesStandWithoutListenersAndLaterOnesSeeOnlyWhatFollows) {
  BrowserLockStore lock;
  lock.claim_user();
  EXPECT_EQ(lock.state(), BrowserLockState::kUserLocked);
  // Subscribed after the claim, which is not replayed. A late listener learns the current state
  // from state(), not from the channel.
  auto late = lock.subscribe();
  EXPECT_EQ(late.try_recv(), std::nullopt);
  lock.release();
  EXPECT_EQ(drain(late), std::vector{BrowserLockState::kFree});
}

TEST(BrowserLockStoreTest, AListenerMoreThanSixteenBehindLosesTheOldest) {
  BrowserLockStore lock;
  auto changes = lock.subscribe();
  // Ten rounds announce 20 states while the receiver keeps 16, so the 4 oldest are lost: two
  // claims and two releases.
  for (int i = 0; i < 10; ++i) {
    lock.claim_user();
    lock.release();
  }
  const auto held = drain(changes);
  ASSERT_EQ(held.size(), kBrowserLockChangeCapacity);
  EXPECT_EQ(changes.lost(), 20 - kBrowserLockChangeCapacity);
  // The loss covers whole claim and release pairs, so what is left begins with a claim, that of
  // the third round. An odd capacity would make it begin with a release.
  EXPECT_EQ(held.front(), BrowserLockState::kUserLocked);
  EXPECT_EQ(held.back(), BrowserLockState::kFree);
}

}  // namespace
}  // namespace tavolen::core::browser
