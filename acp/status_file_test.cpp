/*
 * Checks the status-file format from the outer layer inwards: splitting off the frontmatter fence,
 * parsing state, owner and body, writing a record back as text, and the two helpers for history
 * lines and quoted text. The larger tests run tables whose case text is streamed into the checks,
 * so a failure tells which row broke. The render test feeds its output to the parser, so writer
 * and reader have to agree.
 */
#include "acp/status_file.h"

#include <gtest/gtest.h>

#include "acp/frontmatter_split.h"
#include "acp/quoted.h"

namespace tavolen::acp {
namespace {

// After an optional byte-order mark the text must open with exactly "---\n", so a CRLF there is
// refused. The closing hyphens need not fill their line: one "\n" right after them is dropped, and
// anything else stays in the body, as "---x\nbody" leaves "x\nbody".
TEST(FrontmatterSplit, FollowsTheFenceRules) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    std::string yaml;
    std::string body;
  };
  const Case cases[] = {
      {"plain", "---\nstate: working\n---\nbody", true, "state: working", "body"},
      {"nothing after", "---\nstate: working\n---", true, "state: working", ""},
      {"empty line after", "---\nstate: working\n---\n\nbody", true, "state: working", "\nbody"},
      {"byte-order mark", "\xEF\xBB\xBF---\nstate: working\n---\nbody", true, "state: working",
       "body"},
      {"text after the hyphens", "---\na: 1\n---x\nbody", true, "a: 1", "x\nbody"},
      {"closing CRLF", "---\na: 1\n---\r\nbody", true, "a: 1", "\r\nbody"},
      {"opening CRLF", "---\r\na: 1\n---\nbody", false, "", ""},
      {"empty frontmatter", "---\n---\nbody", false, "", ""},
      {"no closing fence", "---\na: 1\nbody", false, "", ""},
      {"too short", "--", false, "", ""},
      {"no fence", "state: working\n", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto split = frontmatter::split(c.text);
    // A mismatch here ends the whole test, so the rows after it do not run.
    ASSERT_EQ(split.has_value(), c.ok) << c.name;
    if (split) {
      EXPECT_EQ(split->yaml, c.yaml) << c.name;
      EXPECT_EQ(split->body, c.body) << c.name;
    } else {
      EXPECT_EQ(split.error().to_string(), "missing or malformed YAML frontmatter fence") << c.name;
    }
  }
}

// A null owner reads like an absent one, and unknown keys are ignored, but a repeated key is
// refused. The bad owner is quoted in the YAML because a plain scalar would lose its trailing
// space and become a valid id.
TEST(StatusFileParse, ReadsStateAndOwnerAndRefusesWhatBreaksTheRules) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<TaskState> state;  // none: refused
    std::optional<std::string> owner;
    // Only a part of the message; a refused row has to give one, since an empty string is found at
    // position 0 of every message.
    std::string error_part;
  };
  const Case cases[] = {
      {"state only", "---\nstate: working\n---\nbody", TaskState::kWorking, {}, ""},
      {"owner", "---\nstate: completed\nowner: agent:a-1\n---\n", TaskState::kCompleted,
       "agent:a-1", ""},
      {"null owner", "---\nstate: failed\nowner: null\n---\n", TaskState::kFailed, {}, ""},
      {"unknown key", "---\nstate: rejected\nextra: 1\n---\n", TaskState::kRejected, {}, ""},
      {"dashed state", "---\nstate: input-required\n---\n", TaskState::kInputRequired, {}, ""},
      {"bad state", "---\nstate: done\n---\n", {}, {}, "unknown state"},
      {"missing state", "---\nowner: agent:a\n---\n", {}, {}, "missing field `state`"},
      {"twice", "---\nstate: working\nstate: failed\n---\n", {}, {}, "duplicate"},
      {"bad owner",
       "---\nstate: working\nowner: \"agent:a \"\n---\n",
       {},
       {},
       "invalid endpoint id: \"agent:a \""},
      {"not a mapping", "---\n- a\n---\n", {}, {}, "yaml: "},
      {"broken yaml", "---\nstate: [working\n---\n", {}, {}, "yaml: "},
      {"no fence", "state: working\n", {}, {}, "missing or malformed"},
  };
  for (const auto& c : cases) {
    const auto parsed = StatusFile::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.state.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(c.state, parsed->frontmatter.state) << c.name;
      // Turned into text inside the optional, so that an absent owner stays absent and compares
      // equal to a row without one.
      const auto owner =
          parsed->frontmatter.owner.transform([](const EndpointId& id) { return id.str(); });
      EXPECT_EQ(owner, c.owner) << c.name;
    } else {
      EXPECT_NE(parsed.error().to_string().find(c.error_part), std::string::npos)
          << c.name << ": " << parsed.error().to_string();
    }
  }
}

// The body begins like a YAML list, yet it comes back untouched, with its final newline.
TEST(StatusFileParse, KeepsTheBodyAfterTheFence) {
  const auto parsed = StatusFile::parse("\xEF\xBB\xBF---\nstate: working\n---\n- line\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->body, "- line\n");
}

// "true" and "12" would read back as a boolean and a number if left plain, so the writer must
// quote them.
TEST(StatusFileRender, WritesTheFenceAndReadsBackTheSameRecord) {
  struct Case {
    std::optional<std::string> owner;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "---\nstate: working\n---\n- h\n"},
      {"agent:root", "---\nstate: working\nowner: agent:root\n---\n- h\n"},
      {"true", "---\nstate: working\nowner: \"true\"\n---\n- h\n"},
      {"12", "---\nstate: working\nowner: \"12\"\n---\n- h\n"},
      {"a: b #c", ""},  // the emitter's choice of quoting, checked by the round trip
  };
  for (const auto& c : cases) {
    StatusFile file{{TaskState::kWorking, std::nullopt}, "- h\n"};
    // Dereferenced without a check, so every owner in the table must be a valid endpoint id.
    if (c.owner) file.frontmatter.owner = *EndpointId::make(*c.owner);
    const auto text = file.to_markdown();
    ASSERT_TRUE(text.has_value());
    if (!c.expected.empty()) {
      EXPECT_EQ(*text, c.expected);
    }
    const auto back = StatusFile::parse(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, file) << *text;
  }
}

TEST(StatusHistory, WritesWholeSecondsInUtc) {
  using namespace std::chrono;
  // 2026-01-05T09:30:00.750Z: the fraction is dropped, not rounded.
  const sys_time<milliseconds> at = sys_days{year{2026} / 1 / 5} + 9h + 30min + 750ms;
  std::string body = "- earlier\n";
  // The line is added after the existing text and ends in a newline itself, ready for the next
  // one.
  append_history_line(body, TaskState::kCompleted, "completed", at);
  EXPECT_EQ(body, "- earlier\n- 2026-01-05T09:30:00Z completed: completed\n");
}

TEST(Quoted, EscapesWhatWouldBreakALine) {
  EXPECT_EQ(quoted_form("a\"b\\c\nd\re\tf"), R"("a\"b\\c\nd\re\tf")");
  // The explicit length keeps the leading NUL, at which a plain C string would end.
  EXPECT_EQ(quoted_form(std::string("\0\x01\x7f", 3)), R"("\0\u{1}\u{7f}")");
  // The bytes C2 85 are the control character U+0085 and are escaped by code point, while the
  // printable C3 A9 passes through unchanged.
  EXPECT_EQ(quoted_form("caf\xc3\xa9 \xc2\x85"), "\"caf\xc3\xa9 \\u{85}\"");
  EXPECT_EQ(quoted_form("\xff"), R"("\x{ff}")");
}

}  // namespace
}  // namespace tavolen::acp
