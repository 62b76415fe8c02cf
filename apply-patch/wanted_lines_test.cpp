/*
 * Exercises the set of lines from three sides: ids count up from 0 in order of first insertion and
 * survive growth, lookups of other lines give -1, and near-identical lines get different hashes.
 */
#include "apply-patch/wanted_lines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tavolen::apply_patch {
namespace {

TEST(WantedLinesTest, GivesEachDistinctLineOneIdAndFindsOnlyMembers) {
  WantedLines wanted(2);
  EXPECT_EQ(wanted.add("alpha"), 0);
  EXPECT_EQ(wanted.add(""), 1);
  EXPECT_EQ(wanted.add("alpha"), 0);
  EXPECT_EQ(wanted.size(), 2u);
  EXPECT_EQ(wanted.find("alpha"), 0);
  EXPECT_EQ(wanted.find(""), 1);
  EXPECT_EQ(wanted.find("alphb"), -1);  // a member's length
  EXPECT_EQ(wanted.find("alph"), -1);
  EXPECT_EQ(wanted.find("a much longer line than any member"), -1);
}

// Far more members than announced: the table grows and keeps every id.
TEST(WantedLinesTest, KeepsEveryIdWhenItGrows) {
  constexpr int kMembers = 5000;
  std::vector<std::string> lines;
  lines.reserve(kMembers);
  for (int i = 0; i < kMembers; ++i) lines.push_back("line " + std::to_string(i * 7919));
  // The strings are all in place before the first add, so no later push_back can move bytes that
  // the set's views point to.
  WantedLines wanted(4);
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(wanted.add(lines[i]), static_cast<std::int32_t>(i));
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(wanted.find(lines[i]), static_cast<std::int32_t>(i));
  // One more than a multiple of 7919 is never a multiple itself, so none of these is a member.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(wanted.find("line " + std::to_string(i * 7919 + 1)), -1);
}

TEST(WantedLinesTest, HashesSpreadLinesThatDifferInOneByte) {
  std::set<std::uint64_t> hashes;
  std::string line(40, 'x');
  for (std::size_t at = 0; at < line.size(); ++at) {
    std::string changed = line;
    changed[at] = 'y';
    hashes.insert(line_hash(changed));
  }
  for (std::size_t length = 0; length < 40; ++length)
    hashes.insert(line_hash(line.substr(0, length)));
  // 40 lines with one changed byte and 40 prefixes of 0 to 39 bytes are 80 distinct inputs, so any
  // collision lowers the count.
  EXPECT_EQ(hashes.size(), 80u);
}

}  // namespace
}  // namespace tavolen::apply_patch
