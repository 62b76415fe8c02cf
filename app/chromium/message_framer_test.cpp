/*
 * Checks splitting across reads, the cap and the outgoing terminator; the strings are given
 * explicit lengths because a bare literal would end at its first NUL.
 */
#include "app/chromium/message_framer.h"

#include <gtest/gtest.h>

namespace tavolen::app::chromium {
namespace {

using Messages = std::vector<std::string>;

TEST(MessageFramer, SplitsAtNulAcrossReads) {
  MessageFramer framer;
  // Twelve bytes: 7 of the first message, its NUL, and 4 of the next, which stay pending.
  EXPECT_EQ(*framer.feed(std::string("{\"a\":1}\0{\"b\"", 12)), Messages{"{\"a\":1}"});
  EXPECT_EQ(framer.pending(), 4u);
  // The second NUL directly follows the first, so it completes an empty message.
  EXPECT_EQ(*framer.feed(std::string(":2}\0\0", 5)), (Messages{"{\"b\":2}", ""}));
  EXPECT_EQ(framer.pending(), 0u);
  EXPECT_EQ(*framer.feed(""), Messages{});
}

TEST(MessageFramer, OverTheCapIsAnError) {
  MessageFramer framer(8);
  EXPECT_EQ(*framer.feed(std::string("12345678\0", 9)), Messages{"12345678"});
  EXPECT_TRUE(framer.feed("1234").has_value());
  // 4 pending bytes plus 5 make 9, over the cap of 8.
  const auto over = framer.feed("56789");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().own_text(), "chromium: DevTools message over 8 bytes");
}

TEST(MessageFramer, FramesWithATerminator) {
  EXPECT_EQ(frame_message("{}"), std::string("{}\0", 3));
}

}  // namespace
}  // namespace tavolen::app::chromium
