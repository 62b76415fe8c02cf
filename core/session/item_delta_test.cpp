/*
 * Checks how streamed deltas join into one text. A table runs whole sequences through
 * AssistantText, while the second test calls push_item_delta directly to see the current item
 * between steps.
 */
#include "core/session/item_delta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::core::session {
namespace {

struct Delta {
  std::string item;
  std::string text;
};

// Starts with no current item, so the first delta counts as a new item's; it gets no space because
// the text is still empty.
std::string joined(const std::vector<Delta>& deltas) {
  AssistantText text;
  for (const Delta& delta : deltas) text.push(delta.item, delta.text);
  return text.text;
}

TEST(PushItemDelta, JoinsItemsWithOneSpaceUnlessWhiteSpaceIsThere) {
  struct Case {
    std::vector<Delta> deltas;
    std::string expected;
  };
  // In the row A "a", B "b", A "c", the last delta finds B current, so it is set off by a space.
  // Some literals are split because a hex escape takes in every hex digit after it: "\x8B"
  // directly followed by "b" would be read as one escape.
  const std::vector<Case> cases = {
      {{{"A", "Hello"}, {"A", " world"}}, "Hello world"},
      {{{"A", "Hello"}, {"A", " world"}, {"B", "Next"}}, "Hello world Next"},
      {{{"A", "Hello"}, {"A", " world"}, {"B", "Next"}, {"C", "\nLine"}}, "Hello world Next\nLine"},
      {{{"A", "first"}}, "first"},
      {{{"A", "a"}, {"B", "b"}, {"A", "c"}}, "a b c"},
      {{{"A", "a"}, {"A", "b"}}, "ab"},
      {{{"A", "ends in space "}, {"B", "x"}}, "ends in space x"},
      {{{"A", "no-break\xC2\xA0"}, {"B", "x"}}, "no-break\xC2\xA0x"},  // U+00A0
      {{{"A", "a"},
        {"B",
         "\xE3\x80\x80"
         "ideographic"}},
       "a\xE3\x80\x80ideographic"},  // U+3000
      {{{"A", "a"},
        {"B",
         "\xE2\x80\x8B"
         "b"}},
       "a \xE2\x80\x8B"
       "b"},  // U+200B is not white space
      {{{"A", "caf\xC3\xA9"}, {"B", "ok"}}, "caf\xC3\xA9 ok"},
      {{{"A", "x"}, {"B", ""}, {"B", "y"}}, "xy"},  // the empty delta made B current
  };
  for (const Case& c : cases) EXPECT_EQ(joined(c.deltas), c.expected);
}

// The space is decided only when the item changes, and the empty delta uses up that moment.
TEST(PushItemDelta, AnEmptyDeltaOfANewItemOnlyMakesItCurrent) {
  std::string text = "abc";
  std::optional<std::string> current = "A";
  push_item_delta(text, current, "B", "");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(current, "B");
  push_item_delta(text, current, "B", "d");
  EXPECT_EQ(text, "abcd");  // B is current now: no space
}

}  // namespace
}  // namespace tavolen::core::session
