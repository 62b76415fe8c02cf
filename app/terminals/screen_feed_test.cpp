/*
 * Checks that a screen fed in batches through a queue shows the same text and cursor as a model
 * given the same output directly. Helpers build lists of steps, each either bytes or a resize, and
 * one list goes through both sides in the same order. The feed's thread waits until `finish`, so a
 * test calls it when its output ends.
 */
#include "app/terminals/screen_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tavolen::app::terminals {
namespace {

struct Resize {
  int rows;
  int cols;
};
using Step = std::variant<std::string, Resize>;

// The same steps on a model fed directly and byte by byte, as the
// terminal's reader once did: what the feed shows must never differ from it.
ScreenReading fed_directly(int rows, int cols, const std::vector<Step>& steps) {
  // With `fed` no scrolled output is left out, so this side is the reference.
  ScreenModel model(rows, cols, ScrolledOutput::fed);
  for (const Step& step : steps) {
    if (const auto* bytes = std::get_if<std::string>(&step)) {
      model.feed(*bytes);
    } else {
      model.resize(std::get<Resize>(step).rows, std::get<Resize>(step).cols);
    }
  }
  return {model.render(), model.cursor()};
}

std::vector<Step> numbered_lines(int count, int resize_every) {
  std::vector<Step> steps;
  for (int n = 0; n < count; ++n) {
    steps.emplace_back("line " + std::to_string(n) + " \x1b[1mbold\x1b[0m\r\n");
    // Zero means no resizes and must be tested before the modulo. Sizes stay within 5 to 11 rows
    // and 20 to 32 columns.
    if (resize_every && n % resize_every == 0) steps.emplace_back(Resize{5 + n % 7, 20 + n % 13});
  }
  steps.emplace_back("last");
  return steps;
}

// Plain lines, read in pieces of 4 KiB, with a resize now and then: what
// the model may leave out when it takes them up in batches.
std::vector<Step> plain_lines(int count, int resize_every) {
  std::string text;
  for (int n = 0; n < count; ++n) text += "plain line " + std::to_string(n) + "\r\n";
  // With no line feed these scroll by wrapping alone: about 167 rows at 30 columns.
  text += std::string(5000, '=') + "last";
  std::vector<Step> steps;
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    steps.emplace_back(text.substr(at, 4096));
    // Resizes count as steps too: with 7, the first follows seven pieces (`at` 24576, so 10 rows
    // by 21 columns), later ones six pieces each.
    if (resize_every && steps.size() % static_cast<std::size_t>(resize_every) == 0) {
      steps.emplace_back(Resize{4 + static_cast<int>(at % 9), 10 + static_cast<int>(at % 17)});
    }
  }
  return steps;
}

TEST(ScreenFeedTest, ShowsEveryByteQueuedBeforeTheRead) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"lines", numbered_lines(2000, 0)},
      {"lines with resizes between them", numbered_lines(2000, 37)},
      {"a character and a sequence split between reads",
       {std::string("ab\xe2\x94"), std::string("\x82\x1b[3"), std::string("1mcd")}},
      {"plain lines", plain_lines(30000, 0)},
      {"plain lines with resizes between them", plain_lines(30000, 7)},
      {"more output than may wait at once",
       {std::string(kMostPendingOutput, 'x'), std::string(kMostPendingOutput, 'y'),
        std::string("\r\nend")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = ScreenFeed::start(8, 30);
    ASSERT_TRUE(feed);
    for (const Step& step : c.steps) {
      if (const auto* bytes = std::get_if<std::string>(&step)) {
        (*feed)->push(*bytes);
      } else {
        (*feed)->resize(std::get<Resize>(step).rows, std::get<Resize>(step).cols);
      }
    }
    const ScreenReading expected = fed_directly(8, 30, c.steps);
    // Needs no wait for the thread: the read itself feeds what is still queued, which is
    // everything when a case stays below `kFeedBatch`.
    const ScreenReading read = (*feed)->read();
    EXPECT_EQ(read.text, expected.text);
    EXPECT_EQ(read.cursor, expected.cursor);
    (*feed)->finish();
  }
}

TEST(ScreenFeedTest, ReadsIntermixedWithOutputSeeAllOfItInOrder) {
  auto feed = ScreenFeed::start(3, 40);
  ASSERT_TRUE(feed);
  ScreenModel model(3, 40, ScrolledOutput::fed);
  for (int n = 0; n < 500; ++n) {
    const std::string line = "\r\n" + std::to_string(n);
    (*feed)->push(line);
    model.feed(line);
    // All 500 lines come to under 2500 bytes, too few to wake the thread, so until `finish` these
    // reads do the feeding, up to fifty lines at a time.
    if (n % 50 == 0) {
      EXPECT_EQ((*feed)->read().text, model.render()) << "after line " << n;
    }
  }
  (*feed)->finish();
  // The model stays readable after its output ended.
  EXPECT_EQ((*feed)->read().text, model.render());
}

}  // namespace
}  // namespace tavolen::app::terminals
