/*
 * Checks the JSON form of content blocks, messages and tool definitions against literal values.
 * Most tests compare json values, where key order does not matter, while the nested image test
 * compares the dumped text. Optional keys are covered both present and absent.
 */
#include "core/model_client/model_types.h"

#include <gtest/gtest.h>

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

TEST(ContentBlockJson, WritesEachKindInItsOneForm) {
  // ToolResult and Thinking appear twice because their keys depend on the data: is_error shows up
  // only when true, and signature only when not empty. Comparing whole values means that an extra
  // key fails as surely as a missing one.
  const std::pair<ContentBlock, json> cases[] = {
      {block::Text{"hi"}, {{"type", "text"}, {"text", "hi"}}},
      {block::Image{ImageSource::base64("image/png", "iVBO")},
       {{"type", "image"},
        {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", "iVBO"}}}}},
      {block::ToolUse{"tu_1", "read_file", {{"path", "a.md"}}},
       {{"type", "tool_use"},
        {"id", "tu_1"},
        {"name", "read_file"},
        {"input", {{"path", "a.md"}}}}},
      {block::ToolResult{"tu_1", {block::Text{"ok"}}, false},
       {{"type", "tool_result"},
        {"tool_use_id", "tu_1"},
        {"content", {{{"type", "text"}, {"text", "ok"}}}}}},
      {block::ToolResult{"tu_2", {}, true},
       {{"type", "tool_result"},
        {"tool_use_id", "tu_2"},
        {"content", json::array()},
        {"is_error", true}}},
      {block::Thinking{"hmm", ""}, {{"type", "thinking"}, {"thinking", "hmm"}}},
      {block::Thinking{"hmm", "sig"},
       {{"type", "thinking"}, {"thinking", "hmm"}, {"signature", "sig"}}},
      {block::RedactedThinking{"opaque"}, {{"type", "redacted_thinking"}, {"data", "opaque"}}},
  };
  for (const auto& [block, expected] : cases)
    EXPECT_EQ(to_json(block), expected) << expected.dump();
}

TEST(ContentBlockJson, NestsImagesInsideToolResults) {
  // is_error is not given and defaults to false, so the expected text has no such key.
  const ContentBlock result = block::ToolResult{
      "tu_9", {block::Text{"screenshot"}, block::Image{ImageSource::base64("image/jpeg", "/9j/")}}};
  // nlohmann::json sorts object keys by default, hence "content" before "tool_use_id" before
  // "type", whatever order the writer lists them in.
  EXPECT_EQ(
      to_json(result).dump(),
      R"({"content":[{"text":"screenshot","type":"text"},)"
      R"({"source":{"data":"/9j/","media_type":"image/jpeg","type":"base64"},"type":"image"}],)"
      R"("tool_use_id":"tu_9","type":"tool_result"})");
}

TEST(MessageJson, AlwaysWritesContentAsAList) {
  // json::array() is spelled out because an empty {} would build null, which is not equal to [].
  EXPECT_EQ(to_json(Message{Role::User, {}}), json({{"role", "user"}, {"content", json::array()}}));
  EXPECT_EQ(
      to_json(Message{Role::Assistant, {block::Text{"a"}, block::Text{"b"}}}),
      json({{"role", "assistant"},
            {"content", {{{"type", "text"}, {"text", "a"}}, {{"type", "text"}, {"text", "b"}}}}}));
}

TEST(ToolDefJson, WritesNameDescriptionAndSchema) {
  // The double braces make the schema an object with one key, and it must arrive as nested JSON,
  // not as a string.
  const ToolDef tool{"shell", "Runs a command", {{"type", "object"}}};
  EXPECT_EQ(to_json(tool), json({{"name", "shell"},
                                 {"description", "Runs a command"},
                                 {"input_schema", {{"type", "object"}}}}));
}

}  // namespace
}  // namespace tavolen::core::model_client
