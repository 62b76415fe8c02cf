/*
 * Pins the card's JSON forms in both directions: what the two writers produce, which inputs are
 * accepted as equal, and the exact error text for those refused. Most successful reads go through
 * one helper, while the refusals call the reader directly to get at the error.
 */
#include "acp/task_card.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_writer.h"

namespace tavolen::acp {
namespace {

// On failure it records the error and returns an empty card, so the calling test carries on to its
// own comparison.
TaskCard read_card(std::string_view bytes) {
  auto card = TaskCard::from_json_bytes(bytes);
  EXPECT_TRUE(card.has_value()) << bytes << ": " << card.error().to_string();
  return card.value_or(TaskCard{});
}

// The title holds quotes and a goal holds a newline, which must come out escaped, while the UTF-8
// bytes of the third goal stay as they are.
TEST(TaskCardTest, RoundTripsAFullCard) {
  const TaskCard card{
      "Draft the \"Q3\" plan", {"collect numbers", "write\nsummary", "caf\xC3\xA9"}, "plans/q3.md"};
  const std::string text = to_json_text(card);
  EXPECT_EQ(text,
            "{\"taskTitle\":\"Draft the \\\"Q3\\\" plan\",\"goals\":[\"collect numbers\","
            "\"write\\nsummary\",\"caf\xC3\xA9\"],\"reviewArtifact\":\"plans/q3.md\"}");
  EXPECT_EQ(read_card(text), card);
  // The same card through the value form has its keys in alphabetical order, so the title comes
  // last here and first above.
  EXPECT_EQ(jsonrpc::write_json(to_json(card)),
            "{\"goals\":[\"collect numbers\",\"write\\nsummary\",\"caf\xC3\xA9\"],"
            "\"reviewArtifact\":\"plans/q3.md\",\"taskTitle\":\"Draft the \\\"Q3\\\" plan\"}");
}

TEST(TaskCardTest, WritersLeaveOutEmptyGoalsAndAbsentArtifact) {
  const TaskCard title_only{"T", {}, std::nullopt};
  EXPECT_EQ(to_json_text(title_only), R"({"taskTitle":"T"})");
  EXPECT_EQ(to_json_text(title_only).size(), 17u);
  EXPECT_EQ(jsonrpc::write_json(to_json(title_only)), R"({"taskTitle":"T"})");
  EXPECT_EQ(read_card(to_json_text(title_only)), title_only);

  // An artifact that is present but empty must survive the round trip and not turn into an absent
  // one.
  const TaskCard artifact_only{"T", {}, ""};
  EXPECT_EQ(to_json_text(artifact_only), R"({"taskTitle":"T","reviewArtifact":""})");
  EXPECT_EQ(read_card(to_json_text(artifact_only)), artifact_only);
}

// The row with "task_title" shows that an unknown member may have any type and may even be
// repeated, because duplicates are looked up for the three known keys only. Arrays may stop early,
// or hold null for the artifact.
TEST(TaskCardTest, ReadsEveryAcceptedForm) {
  const struct {
    const char* bytes;
    TaskCard expected;
  } cases[] = {
      {R"({"taskTitle": "T"})", {"T", {}, {}}},
      {R"({"taskTitle": "T", "goals": [], "reviewArtifact": null})", {"T", {}, {}}},
      {R"({"reviewArtifact": "r", "goals": ["a"], "taskTitle": "T"})", {"T", {"a"}, "r"}},
      {R"({"taskTitle": "T", "task_title": 1, "extra": {"x": [1, 2]}, "extra": null})",
       {"T", {}, {}}},
      {R"(["T"])", {"T", {}, {}}},
      {R"(["T", ["a", "b"]])", {"T", {"a", "b"}, {}}},
      {R"(["T", ["a", "b"], "r"])", {"T", {"a", "b"}, "r"}},
      {R"(["T", [], null])", {"T", {}, {}}},
      {" \n\t{\"taskTitle\": \"T\"}\r\n ", {"T", {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_card(c.bytes), c.expected) << c.bytes;
}

// Null is refused for the goals though accepted for the artifact. In the row that gives the goals
// twice, the first value is a null that would fail by itself, so the expected message proves that
// duplicates are checked before types. Columns count from 1: in the array with a trailing comma,
// column 16 is the closing bracket.
TEST(TaskCardTest, RejectsMalformedCards) {
  const struct {
    const char* bytes;
    std::string error;
  } cases[] = {
      {R"({"goals": ["a"]})", "missing field `taskTitle`"},
      {R"({"tasktitle": "T"})", "missing field `taskTitle`"},
      {R"({"taskTitle": "T", "goals": "a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"taskTitle": "T", "goals": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"taskTitle": "T", "goals": [null]})", "invalid type: null, expected a string"},
      {R"({"taskTitle": "T", "goals": null})", "invalid type: null, expected a sequence"},
      {R"({"taskTitle": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"taskTitle": "T", "reviewArtifact": 1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"taskTitle": "T", "taskTitle": "U"})", "duplicate field `taskTitle`"},
      {R"({"taskTitle": "T", "goals": null, "goals": []})", "duplicate field `goals`"},
      {R"({"taskTitle": "T", "reviewArtifact": null, "reviewArtifact": "r"})",
       "duplicate field `reviewArtifact`"},
      {"[]", "invalid length 0, expected struct TaskCard with 3 elements"},
      {R"(["T", [], null, 4])", "invalid length 4, expected fewer elements in array"},
      {R"(["T", [], null,])", "expected value at line 1 column 16"},
      {R"({"taskTitle": "T"} {"taskTitle": "U"})", "trailing characters at line 1 column 20"},
      {R"("T")", "invalid type: string \"T\", expected struct TaskCard"},
      {"null", "invalid type: null, expected struct TaskCard"},
      {"42", "invalid type: integer `42`, expected struct TaskCard"},
      {"{taskTitle: T}", "key must be a string at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto card = TaskCard::from_json_bytes(c.bytes);
    ASSERT_FALSE(card.has_value()) << c.bytes;
    // Compares the whole message, so rewording an error in the JSON reader also means changing
    // this table.
    EXPECT_EQ(card.error().to_string(), c.error) << c.bytes;
  }
}

}  // namespace
}  // namespace tavolen::acp
