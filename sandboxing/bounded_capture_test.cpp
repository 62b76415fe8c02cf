/*
 * Feeds BoundedCapture streams cut into various pieces and compares the joined text, first with
 * small limits and then with a stream far larger than its limit.
 */
#include "sandboxing/bounded_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavolen::sandboxing {
namespace {

std::string captured(std::size_t limit, const std::vector<std::string>& pieces) {
  BoundedCapture capture(limit);
  for (const auto& piece : pieces) capture.append(piece);
  return std::move(capture).take();
}

TEST(BoundedCapture, KeepsTheFirstAndLastHalfAndCountsWhatItLeftOut) {
  const std::string digits = "0123456789";
  // With 17 one-byte pieces and limit 10, the tail is trimmed to "bcdef" at its eleventh byte, "g"
  // makes it six, and take cuts it to "cdefg", so 17 - 5 - 5 = 7 bytes are left out.
  const std::vector<std::tuple<std::size_t, std::vector<std::string>, std::string>> cases = {
      {10, {}, ""},
      {10, {"abc"}, "abc"},
      {10, {digits}, digits},
      {10, {"01234", "", "56789"}, digits},
      {10, {digits + "X"}, "01234\n[1 bytes left out]\n6789X"},
      {10,
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "g"},
       "01234\n[7 bytes left out]\ncdefg"},
      {11, {digits + digits}, "01234\n[9 bytes left out]\n456789"},
      {4, {std::string(1000, 'x') + "end"}, "xx\n[999 bytes left out]\nnd"},
      {0, {"abc"}, "\n[3 bytes left out]\n"},
  };
  for (const auto& [limit, pieces, text] : cases) {
    EXPECT_EQ(captured(limit, pieces), text) << limit << " " << pieces.size();
  }
}

TEST(BoundedCapture, KeepsOnlyTheEndsOfALongStream) {
  BoundedCapture capture(1000);
  const std::string chunk(4096, 'y');
  for (int i = 0; i < 1000; ++i) capture.append(chunk);
  capture.append("the end");
  EXPECT_EQ(capture.total(), 4096u * 1000 + 7);
  const auto text = std::move(capture).take();
  // "the end" takes 7 of the tail's 500 bytes, which leaves room for 493 of the repeated letter.
  EXPECT_EQ(text, std::string(500, 'y') + "\n[" + std::to_string(4096 * 1000 + 7 - 1000) +
                      " bytes left out]\n" + std::string(493, 'y') + "the end");
}

}  // namespace
}  // namespace tavolen::sandboxing
