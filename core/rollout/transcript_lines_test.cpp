#include "core/rollout/transcript_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::rollout {
namespace {

// Each line as "<offset>:<text>", with "|" after one that lacks its line feed.
std::vector<std::string> lines_of_text(std::string_view text) {
  std::vector<std::string> seen;
  for_each_transcript_line(text, [&](const TranscriptLine& line) {
    seen.push_back(std::to_string(line.offset) + ":" + std::string(line.text) +
                   (line.ended ? "" : "|"));
  });
  return seen;
}

TEST(TranscriptLines, SplitsAtLineFeedsAndDropsACarriageReturnBeforeOne) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {"0:"}},
      {"a\nbc\n", {"0:a", "2:bc"}},
      {"a\r\nb\r\n", {"0:a", "3:b"}},
      {"a\rb\n", {"0:a\rb"}},
      {"a\nb", {"0:a", "2:b|"}},
      {"a\nb\r", {"0:a", "2:b\r|"}},
      {"\n\n x", {"0:", "1:", "2: x|"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of_text(c.text), c.lines) << c.text;
}

// A file is read a block at a time: lines longer than a block, and line
// ends on either side of a block's end, come out as from the whole text.
TEST(TranscriptLines, AFileGivesTheLinesOfItsWholeText) {
  constexpr std::size_t kBlock = 256 * 1024;
  const std::vector<std::string> texts = {
      "",
      "short\nlines\r\n",
      std::string(kBlock - 1, 'a') + "\r\n" + "b\n",
      std::string(kBlock - 2, 'a') + "\r\n" + "b",
      std::string(kBlock, 'a') + "\n" + std::string(kBlock, 'b'),
      std::string(5 * kBlock + 3, 'a') + "\n\n" + std::string(kBlock - 7, 'c') + "\n",
  };
  testing::TempDir dir;
  const auto path = dir.path() / "lines.jsonl";
  for (const std::string& text : texts) {
    testing::write_file(path, text);
    std::vector<std::string> seen;
    auto read = for_each_transcript_file_line(path, [&](const TranscriptLine& line) {
      seen.push_back(std::to_string(line.offset) + ":" + std::string(line.text) +
                     (line.ended ? "" : "|"));
    });
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(seen, lines_of_text(text)) << text.size() << " bytes";
  }
  auto missing = for_each_transcript_file_line(dir.path() / "none", [](const TranscriptLine&) {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tavolen::core::rollout
