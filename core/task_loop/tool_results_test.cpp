/*
 * Checks the functions of tool_results.h, and truncate_for_event and tool_event_input from
 * agent_activity.h, on small inputs built in memory. The message builders take byte counts, so the
 * size estimate of a message can be worked out by hand: bytes / 4, rounded up. The history tests
 * compare whole messages, the notice included, so a change in its wording or in the order of the
 * kept messages fails them.
 */
#include "core/task_loop/tool_results.h"

#include <gtest/gtest.h>

#include "core/task_loop/agent_activity.h"

namespace tavolen::core::task_loop {

using model_client::ContentBlock;
using model_client::ImageSource;
using model_client::Message;
namespace {

using model_client::Role;
using nlohmann::json;
namespace block = model_client::block;

TEST(SplitResult, TakesImagesOutAndChoosesTheText) {
  const json png = {{"media_type", "image/png"}, {"data", "iVBO"}};
  const json jpeg = {{"media_type", "image/jpeg"}, {"data", "/9j/"}};
  struct Case {
    json value;
    std::string text;
    std::vector<ImageSource> images;
  };
  // The b/a case expects its keys in sorted order, since nlohmann::json keeps object keys sorted.
  // The later cases cover an array element that is no image (7), a "text" that is no string (3),
  // and an "_image" that does not parse yet is still removed.
  const std::vector<Case> cases = {
      {json("plain"), "\"plain\"", {}},
      {json(42), "42", {}},
      {{{"b", 1}, {"a", "x"}}, R"({"a":"x","b":1})", {}},
      {{{"_image", png}}, "[image]", {ImageSource::base64("image/png", "iVBO")}},
      {{{"_image", png}, {"text", "a screenshot"}},
       "a screenshot",
       {ImageSource::base64("image/png", "iVBO")}},
      {{{"_images", {7, jpeg}}, {"url", "u"}},
       R"({"url":"u"})",
       {ImageSource::base64("image/jpeg", "/9j/")}},
      {{{"_image", png}, {"_images", {jpeg}}, {"text", 3}},
       R"({"text":3})",
       {ImageSource::base64("image/png", "iVBO"), ImageSource::base64("image/jpeg", "/9j/")}},
      {{{"_image", "not an image"}, {"k", 1}}, R"({"k":1})", {}},
  };
  for (const auto& c : cases) {
    const auto [text, images] = split_result(c.value);
    // The input is printed on failure because the cases share one loop and have no names.
    EXPECT_EQ(text, c.text) << c.value.dump();
    EXPECT_EQ(images, c.images) << c.value.dump();
  }
}

TEST(DeclinedText, WordsTheGateAndAddsTheDirectiveOnlyForFileWriters) {
  // The size is in bytes, and the dash in the note takes three in UTF-8. A rewording of another
  // length must change this number too.
  EXPECT_EQ(write_gate_directive("fs_write").size(), 290u);
  EXPECT_EQ(write_gate_directive("apply_patch"), write_gate_directive("fs_write"));
  EXPECT_EQ(write_gate_directive("shell_run"), "");
  EXPECT_EQ(declined_text("shell_run", "too risky", "Declined."),
            "`shell_run` needs your approval: too risky. Declined.");
  // Without a reason the colon goes as well, and the full stop follows "approval" directly.
  EXPECT_EQ(declined_text("fs_write", std::nullopt, "Declined."),
            "`fs_write` needs your approval. Declined." + write_gate_directive("fs_write"));
}

Message results_message(std::vector<block::ToolResult> results) {
  Message message{Role::User, {}};
  for (auto& result : results) message.content.emplace_back(std::move(result));
  return message;
}

TEST(PruneContext, KeepsTheNewestImageAndTheFourNewestLongTexts) {
  std::vector<Message> messages;
  for (int i = 0; i < 5; ++i) {
    std::string text(3000, static_cast<char>('a' + i));
    text.replace(0, 2, "é");  // two bytes, one character: lengths count characters
    std::vector<ContentBlock> content{block::Text{text}};
    // Two of the five results carry an image, so one has to be dropped and one kept.
    if (i == 1 || i == 3) content.emplace_back(block::Image{ImageSource::base64("image/png", "x")});
    messages.push_back(results_message({block::ToolResult{"t" + std::to_string(i), content}}));
  }
  prune_context(messages);
  // Returns a copy of the result as it stands when called, so the calls below see the pruned
  // messages.
  auto result = [&](int i) { return std::get<block::ToolResult>(messages[i].content[0].value); };
  const std::string first = std::get<block::Text>(result(0).content[0].value).text;
  // The text has 3000 bytes but 2999 characters. The first 800 are the é and 799 letters, which
  // leaves 2999 - 800 = 2199 for the notice.
  EXPECT_EQ(first, "é" + std::string(799, 'a') +
                       "\n\n[…2199 earlier characters truncated to save context; re-open the "
                       "source if you need the rest…]");
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(std::get<block::Text>(result(i).content[0].value).text.size(), 3000u) << i;
  }
  EXPECT_EQ(result(1).content.size(), 1u) << "the older image is dropped";
  EXPECT_EQ(result(3).content.size(), 2u) << "the newest image stays";
}

Message text_message(Role role, std::size_t bytes) {
  return Message{role, {block::Text{std::string(bytes, 'x')}}};
}

Message call_message(const std::string& id, std::size_t bytes) {
  return Message{Role::Assistant,
                 {block::Text{std::string(bytes, 'c')}, block::ToolUse{id, "fs_read", json{}}}};
}

// The text inside the result adds nothing to the estimate; the block beside it sets the size.
Message answer_message(const std::string& id, std::size_t bytes) {
  return Message{
      Role::User,
      {block::ToolResult{id, {block::Text{"r"}}, false}, block::Text{std::string(bytes, 'r')}}};
}

// Must match the notice compact_history writes, character for character.
std::string omitted(std::size_t n) {
  return "[" + std::to_string(n) + " earlier message(s) omitted to fit the context window]";
}

TEST(CompactHistory, KeepsTheNewestThatFitAfterANotice) {
  const std::vector<Message> messages = {
      text_message(Role::User, 20), text_message(Role::Assistant, 20), text_message(Role::User, 8)};
  // The estimates are 5, 5 and 2, 12 in all. From the newest, 2 + 5 = 7 fits and the next 5 would
  // make 12, so one message is left out.
  const auto kept = compact_history(messages, 10);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], (Message{Role::User, {block::Text{omitted(1)}}}));
  EXPECT_EQ(kept[1], messages[1]);
  EXPECT_EQ(kept[2], messages[2]);

  // Estimated at 100 against a budget of 10, the only message still comes back, without a notice.
  const std::vector<Message> one = {text_message(Role::User, 400)};
  EXPECT_EQ(compact_history(one, 10), one);
  EXPECT_EQ(compact_history(messages, 100), messages);
}

TEST(CompactHistory, NeverPartsACallFromItsResult) {
  // Budget 10: the newest three fit by size (2 + 4 + 4), which would keep the
  // answer to a call that was cut.
  const std::vector<Message> through_a_pair = {text_message(Role::User, 40), call_message("a", 40),
                                               answer_message("a", 16), call_message("b", 16),
                                               answer_message("b", 8)};
  // The estimates are 10, 10, 4, 4 and 2. The newest three total 10 and the next would make 20, so
  // the cut first falls before the answer to "a"; that answer then goes too, which makes three
  // left out.
  const auto kept = compact_history(through_a_pair, 14);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], (Message{Role::User, {block::Text{omitted(3)}}}));
  EXPECT_EQ(kept[1], through_a_pair[3]);
  EXPECT_EQ(kept[2], through_a_pair[4]);

  // The newest message answers a call that alone would not fit: the pair
  // stays whole.
  const std::vector<Message> newest_pair = {text_message(Role::User, 40), call_message("c", 80),
                                            answer_message("c", 4)};
  // The estimates are 10, 20 and 1. Only the last fits in 5, but the call it answers is pulled in,
  // taking the kept total to 21.
  const auto whole = compact_history(newest_pair, 5);
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0], (Message{Role::User, {block::Text{omitted(1)}}}));
  EXPECT_EQ(whole[1], newest_pair[1]);
  EXPECT_EQ(whole[2], newest_pair[2]);
}

TEST(TruncateForEvent, CutsAtACharacterBoundary) {
  EXPECT_EQ(truncate_for_event("short", 10), "short");
  // The é takes bytes 5 and 6, so a limit of 5 would split it and the cut moves back to 4 bytes.
  // With a limit of 6, in the next check, it fits whole. The marker is not counted in the limit.
  EXPECT_EQ(truncate_for_event("abcdé", 5), "abcd\n…[truncated]");
  EXPECT_EQ(truncate_for_event("abcdéf", 6), "abcdé\n…[truncated]");
  const json big = {{"command", {"sh", "-c", std::string(20000, 'x')}}};
  const json shown = tool_event_input(big);
  // An input that is too long is shown as cut text, no longer as a JSON object; a short one, as in
  // the last check, keeps its JSON form.
  ASSERT_TRUE(shown.is_string());
  EXPECT_TRUE(shown.get<std::string>().ends_with("\n…[truncated]"));
  EXPECT_EQ(shown.get<std::string>().size(),
            kToolEventTextLimit + std::string("\n…[truncated]").size());
  EXPECT_EQ(tool_event_input(json{{"command", {"ls"}}}), json({{"command", {"ls"}}}));
}

}  // namespace
}  // namespace tavolen::core::task_loop
