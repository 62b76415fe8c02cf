/*
 * Walks one slot through its life: empty, filled, refused a second target, then emptied by the
 * death of its first.
 */
#include "core/tools/set_once_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::core::tools {
namespace {

TEST(SetOnceSlot, IsWiredOnlyWhileItsFirstTargetLives) {
  SetOnceSlot<std::string> slot;
  EXPECT_EQ(slot.get(), nullptr) << "never set";

  auto first = std::make_shared<std::string>("first");
  auto second = std::make_shared<std::string>("second");
  EXPECT_TRUE(slot.set(first));
  EXPECT_FALSE(slot.set(second)) << "filled once";
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(*slot.get(), "first");

  // The pointers that get returned above were temporaries and are gone, so `first` is the sole
  // owner left.
  EXPECT_EQ(first.use_count(), 1) << "held weakly";
  first.reset();
  EXPECT_EQ(slot.get(), nullptr) << "its target is gone";
  EXPECT_FALSE(slot.set(second)) << "still filled";
}

}  // namespace
}  // namespace tavolen::core::tools
