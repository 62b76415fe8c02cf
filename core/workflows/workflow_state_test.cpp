/*
 * Pins down the text form of WorkflowState in both directions. The writing tests compare whole
 * strings, so a change in member order, indentation or the final line break shows up. The reading
 * tests cover null and absent members, the limits of the 64-bit times and the exact error texts.
 * Accepted texts go through read_state; refused ones call from_json_text directly.
 */
#include "core/workflows/workflow_state.h"

#include <gtest/gtest.h>

namespace tavolen::core::workflows {
namespace {

// A refused text fails the calling test here, with the reader's error in the message, and yields
// the default state so that the test can run on. error() is evaluated only in that case.
WorkflowState read_state(std::string_view text) {
  auto state = WorkflowState::from_json_text(text);
  EXPECT_TRUE(state.has_value()) << text << ": " << state.error().to_string();
  return state.value_or(WorkflowState{});
}

TEST(WorkflowStateTest, RoundTripsARichState) {
  // The reader and writer put no lower bound on the times, so a negative one such as -5 must
  // survive the round trip.
  const WorkflowState state{1767225600123, -5, false, true};
  const std::string text = state.to_pretty_json();
  EXPECT_EQ(text,
            "{\n"
            "  \"last_run_at\": 1767225600123,\n"
            "  \"next_run_at\": -5,\n"
            "  \"enabled\": false,\n"
            "  \"run_requested\": true\n"
            "}");
  EXPECT_EQ(read_state(text), state);
}

TEST(WorkflowStateTest, WritesEveryMemberAbsentOnesAsNull) {
  EXPECT_EQ((WorkflowState{1000, std::nullopt, std::nullopt, false}).to_pretty_json(),
            "{\n  \"last_run_at\": 1000,\n  \"next_run_at\": null,\n  \"enabled\": null,\n"
            "  \"run_requested\": false\n}");

  // Absent members become the defaults, and writing that state spells them out: "{}" comes back as
  // four members, three of them null and run_requested false.
  const WorkflowState empty = read_state("{}");
  EXPECT_EQ(empty, WorkflowState{});
  EXPECT_FALSE(empty.last_run_at || empty.next_run_at || empty.enabled || empty.run_requested);
  EXPECT_EQ(empty.to_pretty_json(),
            "{\n  \"last_run_at\": null,\n  \"next_run_at\": null,\n  \"enabled\": null,\n"
            "  \"run_requested\": false\n}");
}

TEST(WorkflowStateTest, ReadsValueShapes) {
  // The expected values follow the order of the struct: last_run_at, next_run_at, enabled,
  // run_requested. The two long numbers are the smallest and largest values of a signed 64-bit
  // integer and must be read without loss. The last case has tabs, a carriage return and line
  // breaks around the tokens, which count as white space.
  const struct {
    const char* text;
    WorkflowState expected;
  } cases[] = {
      {R"({"enabled": null})", {}},
      {R"({"enabled": true, "other": [1, {"a": null}]})", {{}, {}, true, false}},
      {R"({"run_requested": true, "next_run_at": 7, "last_run_at": null})", {{}, 7, {}, true}},
      {R"({"last_run_at": -9223372036854775808})", {INT64_MIN, {}, {}, false}},
      {R"({"next_run_at": 9223372036854775807})", {{}, INT64_MAX, {}, false}},
      {"\t{\"last_run_at\":\r\n1}\n ", {1, {}, {}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_state(c.text), c.expected) << c.text;
}

TEST(WorkflowStateTest, MemberOrderDoesNotFollowTheInput) {
  // Both texts hold the same values in opposite order, so equal output shows that the order comes
  // from the writer.
  const WorkflowState a =
      read_state(R"({"run_requested": true, "enabled": true, "next_run_at": 2, "last_run_at": 1})");
  const WorkflowState b =
      read_state(R"({"last_run_at": 1, "next_run_at": 2, "enabled": true, "run_requested": true})");
  EXPECT_EQ(a.to_pretty_json(), b.to_pretty_json());
  EXPECT_FALSE(a.to_pretty_json().ends_with("\n"));
}

TEST(WorkflowStateTest, RejectsMalformedStates) {
  // 1e3 is refused although its value is whole, because an exponent makes it a floating point
  // number. 9223372036854775808 is one above the largest 64-bit value, hence "invalid value"
  // instead of "invalid type". A repeated member is refused even when both values agree. In the
  // text without a colon the quoted key fills columns 2 to 14 and a space follows, so the error
  // points at the 1 in column 16.
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {R"({"run_requested": null})", "invalid type: null, expected a boolean"},
      {R"({"run_requested": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"last_run_at": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"last_run_at": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"next_run_at": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"next_run_at": "5"})", "invalid type: string \"5\", expected i64"},
      {R"({"enabled": true, "enabled": null})", "duplicate field `enabled`"},
      {R"({"run_requested": false, "run_requested": false})", "duplicate field `run_requested`"},
      {R"([1, 2, null, false])", "invalid type: sequence, expected struct WorkflowState"},
      {"null", "invalid type: null, expected struct WorkflowState"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"{\"last_run_at\" 1}", "expected `:` at line 1 column 16"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto state = WorkflowState::from_json_text(c.text);
    ASSERT_FALSE(state.has_value()) << c.text;
    EXPECT_EQ(state.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tavolen::core::workflows
