/*
 * Checks the notice as whole strings, so wording, punctuation and link are pinned together with
 * the value under test. Most cases go through a local helper that fixes the clock and both ids and
 * takes an elapsed time, leaving only task, status and duration to vary. The encoder is also
 * tested directly, and one last case calls the real function with ids that need escaping.
 */
#include "core/sub_agents/work_card.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/id_literals.h"

namespace tavolen::core::sub_agents {
namespace {

using namespace protocol::id_literals;

using protocol::AgentStatus;

constexpr std::int64_t kCardNow = 1'765'000'000'000;
// The tail shared by notices from the helper below; it begins with the full stop that closes the
// sentence, and the colon of "a:1" shows up as %3A.
const std::string kLink = ". [Open helper thread](tavolen-agent:a%3A1?thread=th_x)";

// Turns an elapsed time into a start time counted back from kCardNow; nullopt leaves the start
// unknown, so the notice has no " in ..." part.
std::optional<std::string> notice(std::string_view task, AgentStatus status,
                                  std::optional<std::int64_t> elapsed) {
  std::optional<std::int64_t> started;
  if (elapsed) started = kCardNow - *elapsed;
  return work_card_notice(task, status, started, kCardNow, "a:1"_agent, protocol::ThreadId("th_x"));
}

TEST(WorkCardNotice, MatchesTheWorkedExample) {
  EXPECT_EQ(notice("Summarise (meeting) notes", AgentStatus::kCompleted, 125'000),
            "Helper finished (Summarise meeting notes) \u2014 done in 2m 05s" + kLink);
}

TEST(WorkCardNotice, NamesTheOutcomeAndNothingWhileRunning) {
  EXPECT_EQ(notice("t", AgentStatus::kRunning, 5'000), std::nullopt);
  EXPECT_EQ(notice("t", AgentStatus::kFailed, std::nullopt),
            "Helper finished (t) \u2014 failed" + kLink);
  EXPECT_EQ(notice("t", AgentStatus::kCanceled, std::nullopt),
            "Helper finished (t) \u2014 canceled" + kLink);
}

TEST(WorkCardNotice, FormatsTheRunTime) {
  // The pairs sit on both sides of each change of unit: 59'999 and 60'000 for minutes, 3'599'999
  // and 3'600'000 for hours.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, " in 0s"},
      {999, " in 0s"},
      {42'000, " in 42s"},
      {59'999, " in 59s"},
      {60'000, " in 1m 00s"},
      {187'000, " in 3m 07s"},
      {3'599'999, " in 59m 59s"},
      {3'600'000, " in 1h 00m"},
      {7'500'000, " in 2h 05m"},
      {-5'000, " in 0s"},  // a start in the future counts as no time
  };
  for (const auto& [elapsed, text] : cases) {
    EXPECT_EQ(notice("t", AgentStatus::kCompleted, elapsed),
              fmt::format("Helper finished (t) \u2014 done{}{}", text, kLink))
        << elapsed;
  }
}

TEST(WorkCardNotice, SummarisesTheTask) {
  const std::string hundred =
      "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh iiiiiiiii "
      "jjjjjjjjj";
  // Ten words of nine letters and nine spaces make 99, which proves the task is longer than the
  // 60-character limit.
  ASSERT_EQ(hundred.size(), 99u);
  // In the first case six words and five spaces take 59 characters, so the next space is the 60th
  // and is trimmed. In the last, 30 + 2 + 28 characters make 60 although they fill 62 bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {hundred, " (aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff)"},
      // The 60th character is a space: it is cut off with the rest.
      {std::string(59, 'x') + " yz", " (" + std::string(59, 'x') + ")"},
      {"  (( ) )\t\n ", ""},
      {"", ""},
      {"  spaced\u00A0\u3000out\n(here) ", " (spaced out here)"},
      // Characters, not bytes, are counted.
      {std::string(30, 'a') + "\xC3\xA9\xC3\xA9" + std::string(30, 'b'),
       " (" + std::string(30, 'a') + "\xC3\xA9\xC3\xA9" + std::string(28, 'b') + ")"},
  };
  for (const auto& [task, summary] : cases) {
    EXPECT_EQ(notice(task, AgentStatus::kCompleted, std::nullopt),
              fmt::format("Helper finished{} \u2014 done{}", summary, kLink))
        << task;
  }
}

TEST(EncodeLinkComponent, KeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(encode_link_component("AZaz09!'*-._~"), "AZaz09!'*-._~");
  EXPECT_EQ(encode_link_component("agent:root:th_1"), "agent%3Aroot%3Ath_1");
  EXPECT_EQ(encode_link_component("(a b)?&=/#%"), "%28a%20b%29%3F%26%3D%2F%23%25");
  EXPECT_EQ(encode_link_component("\xC3\xA9"), "%C3%A9");
  // The explicit length keeps the zero byte, which would otherwise end the literal at once.
  EXPECT_EQ(encode_link_component(std::string("\x00\xFF", 2)), "%00%FF");
}

TEST(WorkCardNotice, EncodesTheIdsOfTheLink) {
  EXPECT_EQ(work_card_notice("t", AgentStatus::kCompleted, std::nullopt, kCardNow,
                             "agent:x y"_agent, protocol::ThreadId("th_\xC3\xA9")),
            "Helper finished (t) \u2014 done. [Open helper thread](tavolen-agent:agent%3Ax%20y"
            "?thread=th_%C3%A9)");
}

}  // namespace
}  // namespace tavolen::core::sub_agents
