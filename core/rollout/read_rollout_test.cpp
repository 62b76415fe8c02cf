/*
 * Checks transcript reading from text in memory, from plain files and from gzip files. Most tests
 * flatten a result into one short string, holding the thread id, item types, torn offset and
 * captured warnings, and compare it with an expected string. The others compare items and headers
 * by value, or run the same bytes through two routes, such as requests kept and left out, or a
 * file and its text, and require equal results. File tests write their bytes into a temporary
 * directory held by the fixture.
 */
#include "core/rollout/read_rollout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rollout/io_error_kind.h"
#include "core/rollout/transcript_read.h"
#include "testing/captured_log.h"
#include "testing/gzip_text.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::rollout {
namespace {

using protocol::ThreadId;

// This line is 62 bytes long, so with its line feed the next line starts at offset 63; the column
// numbers and block sizes further down depend on such lengths.
const std::string kMeta = R"({"kind":"meta","threadId":"th_a","source":"app","createdAt":5})";
const std::string kMeta2 =
    R"({"kind":"meta","threadId":"th_b","source":"proactive","createdAt":6})";
const std::string kHello = R"({"kind":"item","type":"user_message","content":"hello"})";
const std::string kThere = R"({"kind":"item","type":"assistant_message","content":"there"})";
const SessionMeta kKnown{ThreadId("th_known"), "app", 9, std::nullopt, std::nullopt};

// A compact picture of a read: the header's thread id and the item types,
// or the failure's kind and message.
std::string outcome(const std::expected<RolloutContents, IoError>& read) {
  if (!read) {
    // An error in the project's own category shows its kind in words. One from another category
    // shows as "os" and its number, so a missing file would give "error(os 2)" and then its
    // message.
    std::string kind = read.error().code.category() == io_error_kind_category()
                           ? read.error().code.message()
                           : "os " + std::to_string(read.error().code.value());
    return "error(" + kind + "): " + read.error().message;
  }
  const RolloutContents& contents = *read;
  std::string text = contents.meta.thread_id.str();
  for (const RolloutItem& item : contents.items) {
    text += " ";
    text += item.type_name();
  }
  // The offset shows only for a torn tail, so an expected string without "torn at" also asserts
  // that nothing was set aside.
  if (contents.torn_tail_at) text += " | torn at " + std::to_string(*contents.torn_tail_at);
  return text;
}

// The outcome of parsing `text`, followed by each warning logged meanwhile.
std::string outcome_with_warnings(std::string_view text) {
  // Must exist before the parse begins, since the warnings are logged while the lines are read.
  testing::CapturedLog log;
  std::string seen = outcome(parse_rollout_text(text));
  for (const std::string& line : log.lines()) seen += " [" + line + "]";
  return seen;
}

TEST(ParseRolloutText, ReadsLinesTheWayTheFormatSays) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  // Warnings are part of the expected text, so a case without a bracketed part also asserts that
  // nothing was logged. Blank lines still count towards line numbers, and a no-break space (C2 A0)
  // makes a blank line. In the lone carriage return case the header takes columns 1 to 62 and the
  // return 63, so the second object is reported at column 64. The torn header in the last case
  // fails without a warning, because a line that is set aside is not logged.
  const std::vector<Case> cases = {
      {"meta only", kMeta + "\n", "th_a"},
      {"meta and items", kMeta + "\n" + kHello + "\n" + kThere + "\n",
       "th_a user_message assistant_message"},
      {"no final line feed", kMeta + "\n" + kHello, "th_a user_message"},
      {"CR LF endings", kMeta + "\r\n" + kHello + "\r\n", "th_a user_message"},
      {"blank and white-space lines", "\n   \n" + kMeta + "\n\t\n\xC2\xA0\n" + kHello + "\n\n",
       "th_a user_message"},
      {"items before the meta line", kHello + "\n" + kMeta + "\n" + kThere + "\n",
       "th_a user_message assistant_message"},
      {"two meta lines: the second wins", kMeta + "\n" + kHello + "\n" + kMeta2 + "\n",
       "th_b user_message"},
      {"empty file", "", "error(invalid data): rollout is missing its meta header"},
      {"only blank lines", "\n \r\n\n", "error(invalid data): rollout is missing its meta header"},
      {"items without meta", kHello + "\n",
       "error(invalid data): rollout is missing its meta header"},
      {"unknown kind", kMeta + "\n" + R"({"kind":"note","content":"x"})" + "\n" + kHello + "\n",
       "th_a user_message [warning transcript: line 2 skipped: unknown variant `note`, expected "
       "`meta` or `item` at line 1 column 29]"},
      {"unknown type", kMeta + "\n" + R"({"kind":"item","type":"image"})" + "\n",
       "th_a [warning transcript: line 2 skipped: unknown variant `image`, expected one of "
       "`model_request`, `user_message`, `assistant_message`, `reasoning`, `tool_call`, "
       "`tool_result` at line 1 column 30]"},
      {"repeated known key",
       kMeta + "\n" + R"({"kind":"item","type":"reasoning","content":"a","content":"b"})" + "\n",
       "th_a [warning transcript: line 2 skipped: duplicate field `content` at line 1 column 62]"},
      {"null where a boolean is required",
       kMeta + "\n" +
           R"({"kind":"item","type":"tool_result","tool_use_id":"t","content":"c","is_error":null})" +
           "\n",
       "th_a [warning transcript: line 2 skipped: invalid type: null, expected a boolean at line 1 "
       "column 84]"},
      {"byte-order mark", "\xEF\xBB\xBF" + kMeta + "\n",
       "error(invalid data): rollout is missing its meta header [warning transcript: line 1 "
       "skipped: expected value at line 1 column 1]"},
      {"not UTF-8 in the middle", kMeta + "\n" + "\xFF\n" + kHello + "\n",
       "th_a user_message [warning transcript: line 2 skipped: stream did not contain valid "
       "UTF-8]"},
      {"a bad line in the middle is skipped", kMeta + "\n{}\n" + kHello + "\n",
       "th_a user_message [warning transcript: line 2 skipped: missing field `kind` at line 1 "
       "column 2]"},
      {"a carriage return alone does not end a line", kMeta + "\r" + kHello + "\n",
       "error(invalid data): rollout is missing its meta header [warning transcript: line 1 "
       "skipped: trailing characters at line 1 column 64]"},
      {"only a torn meta line", R"({"kind":"meta","threadId":"th_a)",
       "error(invalid data): rollout is missing its meta header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_with_warnings(c.text), c.expected) << c.name;
  }
}

// A file that lost its meta line (empty, or the first line torn by a crash
// while the thread was made) reads with the head its thread is known by,
// keeping every complete line; a meta line the file holds wins over it.
TEST(ParseRolloutText, AFileWithoutAMetaLineTakesTheKnownHead) {
  const SessionMeta known{ThreadId("th_known"), "app", 9, std::nullopt, std::nullopt};
  // The first 30 bytes end just after "th_", inside the thread id's string, so the line cannot
  // read as JSON.
  const std::string torn_meta = kMeta.substr(0, 30);
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
    bool rebuilt;
  };
  // The same torn header counts differently by its ending. Alone it has no line feed and is set
  // aside at offset 0; followed by one it is a damaged line, skipped with a warning, and no torn
  // offset is expected.
  const std::vector<Case> cases = {
      {"empty file", "", "th_known", true},
      {"only blank lines", "\n \r\n", "th_known", true},
      {"a torn head alone", torn_meta, "th_known | torn at 0", true},
      {"a torn head before complete lines", torn_meta + "\n" + kHello + "\n" + kThere + "\n",
       "th_known user_message assistant_message", true},
      {"items without meta", kHello + "\n", "th_known user_message", true},
      {"a meta line of its own", kMeta + "\n" + kHello + "\n", "th_a user_message", false},
  };
  for (const Case& c : cases) {
    const auto read = parse_rollout_text(c.text, "transcript", known);
    EXPECT_EQ(outcome(read), c.expected) << c.name;
    // The comparison above does not stop the test when it fails, so a failed read must be left
    // here before its value is used.
    if (!read) continue;
    EXPECT_EQ(read->head_rebuilt, c.rebuilt) << c.name;
    if (c.rebuilt) {
      EXPECT_EQ(read->meta, known) << c.name;
      // Without a known head such a file still fails as before.
      EXPECT_EQ(parse_rollout_text(c.text).error().message, kMissingMeta) << c.name;
    }
  }
}

// A crash can cut the last write anywhere in its line; whatever came before
// must read as it was.
TEST(ParseRolloutText, SetsAsideATornLastLineAndKeepsEveryEarlierItem) {
  // The lines take 63, 56 and 61 bytes with their line feeds, so a tail added after them starts at
  // offset 180, the number each case expects after "torn at".
  const std::string complete = kMeta + "\n" + kHello + "\n" + kThere + "\n";
  // Mixes an escaped é, written as six ASCII characters, with a raw one of two bytes, so a cut can
  // fall inside an escape or inside a character.
  const std::string whole_line =
      R"({"kind":"item","type":"reasoning","content":"caf\u00e9 \"quoted\" caf)"
      "\xC3\xA9"
      R"(\nend"})";
  struct Case {
    std::string name;
    std::string tail;
  };
  // The UTF-8 case finds the first C3 byte, which belongs to the raw é, and keeps it without the
  // A9 that completes it. That tail is invalid UTF-8, yet it is set aside like the others because
  // it has no line feed.
  const std::vector<Case> cases = {
      {"mid-key", R"({"kind":"item","ty)"},
      {"after a colon", R"({"kind":"item","type":)"},
      {"mid-string", R"({"kind":"item","type":"reasoning","content":"caf)"},
      {"mid-escape", R"({"kind":"item","type":"reasoning","content":"caf\)"},
      {"mid-unicode-escape", R"({"kind":"item","type":"reasoning","content":"caf\u00)"},
      {"mid-UTF-8", whole_line.substr(0, whole_line.find('\xC3') + 1)},
      {"before the closing brace", whole_line.substr(0, whole_line.size() - 1)},
  };
  for (const Case& c : cases) {
    // A tail ending in a line feed would be a damaged complete line, skipped with a warning, and
    // would test a different rule.
    ASSERT_FALSE(c.tail.ends_with('\n')) << c.name;
    testing::CapturedLog log;
    auto read = parse_rollout_text(complete + c.tail);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().message;
    EXPECT_EQ(outcome(read),
              "th_a user_message assistant_message | torn at " + std::to_string(complete.size()))
        << c.name;
    EXPECT_EQ(read->items[1], RolloutItem(RolloutItem::AssistantMessage{"there"})) << c.name;
    // A torn tail is reported through its offset alone, so the log must stay empty.
    EXPECT_TRUE(log.lines().empty()) << c.name;
  }
  // A whole last line without its line feed is not torn: it reads.
  auto whole = parse_rollout_text(complete + whole_line);
  // The missing line feed matters only when decoding fails; this line decodes and becomes the
  // third item.
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(outcome(whole), "th_a user_message assistant_message reasoning");
  EXPECT_EQ(whole->items[2],
            RolloutItem(RolloutItem::Reasoning{"caf\u00e9 \"quoted\" caf\u00e9\nend"}));
}

TEST(ParseRolloutText, KeepsItemValuesAndHeaderFields) {
  const std::string text =
      R"({"kind":"meta","threadId":"th_a","source":"app","createdAt":-3,"forkOf":"th_0","baseInstructions":null})"
      "\n"
      R"({"kind":"item","type":"tool_call","tool_use_id":"tu","name":"shell","input":{"cmd":["ls","-l"]}})"
      "\n";
  auto read = parse_rollout_text(text);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // The creation time may be negative, and a null baseInstructions reads the same as an absent
  // one, while forkOf fills the last field.
  EXPECT_EQ(read->meta, (SessionMeta{ThreadId("th_a"), "app", -3, std::nullopt, ThreadId("th_0")}));
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0], RolloutItem(RolloutItem::ToolCall{
                                "tu", "shell", nlohmann::json::parse(R"({"cmd":["ls","-l"]})")}));
}

// The outcome of parsing `text` with model requests left out, followed by
// each warning logged meanwhile.
std::string outcome_without_requests(std::string_view text) {
  testing::CapturedLog log;
  std::string seen =
      outcome(parse_rollout_text(text, "transcript", std::nullopt, ModelRequests::kLeftOut));
  for (const std::string& line : log.lines()) seen += " [" + line + "]";
  return seen;
}

// The outcome with every model request taken out of its list of items.
std::string without_requests(std::string seen) {
  // Erases the name together with the space before it, so "th_a user_message model_request"
  // becomes "th_a user_message". A name in backquotes inside a warning has no space directly
  // before it and is left alone.
  for (std::size_t at; (at = seen.find(" model_request")) != std::string::npos;) {
    seen.erase(at, std::string_view(" model_request").size());
  }
  return seen;
}

// Left out, a model request's body is never built, but its line reads or
// fails exactly as it would if it were: a damaged body, however deep its
// fault, still costs the line (with the same warning), a torn one is still
// set aside, and every other line is read as before.
TEST(ParseRolloutText, LeavingModelRequestsOutChangesNothingElse) {
  const auto request = [](const std::string& body) {
    return R"({"kind":"item","type":"model_request","body":)" + body + "}";
  };
  // The line's own object adds one level: 127 arrays make 128 levels, while the version with one
  // bracket taken off each end has 126 arrays and makes 127.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(200, '[') + std::string(200, ']');
  const std::string endless = std::string(100000, '[');
  // Order matters here, since the check at the end of the test picks entries 0 and 15 by index.
  // The list covers sound and damaged bodies, a missing and a repeated body, keys in an unusual
  // order, and a body key on items of other types.
  const std::vector<std::string> lines = {
      request(R"({"model":"m","messages":[{"role":"user","content":"caf\u00e9 \"q\""}]})"),
      request("null"),
      request(deep),                             // with the line's own object, one level too deep
      request(deep.substr(1, deep.size() - 2)),  // the deepest that reads
      request(too_deep),
      request(endless),
      request(R"({"a":[1,2}})"),
      request(R"({"a":"\x"})"),
      request("{\"a\":\"\xFF\"}"),
      request(R"({"a":"\udc00"})"),
      request(R"({"a":1e400})"),
      request(R"({"a":1,"a":2})"),  // a repeat inside the body is free-form JSON
      R"({"kind":"item","type":"model_request","body":{},"body":{}})",
      R"({"kind":"item","type":"model_request"})",
      R"({"body":{"a":1},"type":"model_request","kind":"item"})",
      R"({"body":{"a":1},"type":"user_message","kind":"item","content":"after a body"})",
      R"({"kind":"item","type":"user_message","content":"body of bad JSON","body":[1 2]})",
      R"({"kind":"item","type":"tool_call","tool_use_id":"t","name":"n","input":{"body":[1]}})",
  };
  for (const std::string& line : lines) {
    // Each line is tried twice: between complete lines, where a failure costs the line and logs a
    // warning, and last without a line feed, where a failure is set aside at offset 63.
    for (const std::string& text :
         {kMeta + "\n" + kHello + "\n" + line + "\n" + kThere + "\n", kMeta + "\n" + line}) {
      // Cut to 200 bytes because one of the lines holds 100,000 brackets, which would flood a
      // failure message.
      const std::string shown = text.substr(0, 200);
      EXPECT_EQ(outcome_without_requests(text), without_requests(outcome_with_warnings(text)))
          << shown;
    }
  }
  // What is kept is read as it was.
  const std::string text = kMeta + "\n" + kHello + "\n" + lines[0] + "\n" + lines[15] + "\n";
  auto kept = parse_rollout_text(text);
  auto left_out = parse_rollout_text(text, "transcript", std::nullopt, ModelRequests::kLeftOut);
  ASSERT_TRUE(kept.has_value() && left_out.has_value());
  ASSERT_EQ(kept->items.size(), 3u);
  // Entry 15 puts its body before its type, yet it is a user message and must stay. Only the
  // middle of the three kept items, the request, may be absent.
  EXPECT_EQ(left_out->items, (std::vector<RolloutItem>{kept->items[0], kept->items[2]}));
}

// "/s/gz" has no dot in its last component, and the dot in "/s.gz/th_a" belongs to a directory, so
// both are false.
TEST(IsGzipName, LooksOnlyAtTheLastExtensionExactly) {
  EXPECT_TRUE(is_gzip_name("/s/th_a.jsonl.gz"));
  EXPECT_TRUE(is_gzip_name("a.gz"));
  EXPECT_TRUE(is_gzip_name("..gz"));
  EXPECT_FALSE(is_gzip_name("/s/th_a.jsonl.GZ"));
  EXPECT_FALSE(is_gzip_name("/s/.gz"));
  EXPECT_FALSE(is_gzip_name("/s/th_a.jsonl"));
  EXPECT_FALSE(is_gzip_name("/s/gz"));
  EXPECT_FALSE(is_gzip_name("/s.gz/th_a"));
  EXPECT_FALSE(is_gzip_name("/s/a.gz/"));
}

class ReadRolloutLines : public ::testing::Test {
 protected:
  // Writing to a name used before replaces that file's contents, so a test must finish reading one
  // text before it puts the next under the same name.
  std::filesystem::path put(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    testing::write_file(path, bytes);
    return path;
  }
  testing::TempDir dir_;
};

// Packed bytes under a plain name are read as lines, none of which gives a header, so the read
// fails. Plain text under ".GZ" reads normally, because the upper-case extension does not ask for
// decoding.
TEST_F(ReadRolloutLines, DecodesByNameOnly) {
  const std::string text = kMeta + "\n" + kHello + "\n";
  const std::string packed = testing::gzip_text(text);
  EXPECT_EQ(outcome(read_rollout_lines(put("th_a.jsonl.gz", packed))), "th_a user_message");
  EXPECT_EQ(outcome(read_rollout_lines(put("th_a.jsonl", packed))),
            "error(invalid data): rollout is missing its meta header");
  EXPECT_EQ(outcome(read_rollout_lines(put("upper.jsonl.GZ", text))), "th_a user_message");
  // Concatenated members read as one text.
  EXPECT_EQ(outcome(read_rollout_lines(put(
                "two.gz", testing::gzip_text(kMeta + "\n") + testing::gzip_text(kThere + "\n")))),
            "th_a assistant_message");
}

// The three failures differ in where decoding stops: half a member ends too early, plain text is
// not gzip data at all, and an empty file ends before any member begins. The first and last must
// share the end-of-file kind.
TEST_F(ReadRolloutLines, ReportsDamagedAndShortGzipData) {
  const std::string packed = testing::gzip_text(kMeta + "\n" + kHello + "\n");
  auto cut = read_rollout_lines(put("cut.gz", packed.substr(0, packed.size() / 2)));
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(is_kind(cut.error(), IoErrorKind::kUnexpectedEof)) << cut.error().message;

  auto plain = read_rollout_lines(put("plain.gz", kMeta + "\n"));
  ASSERT_FALSE(plain.has_value());
  EXPECT_TRUE(is_kind(plain.error(), IoErrorKind::kInvalidData)) << plain.error().message;

  auto empty = read_rollout_lines(put("empty.gz", ""));
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(is_kind(empty.error(), IoErrorKind::kUnexpectedEof));
}

TEST_F(ReadRolloutLines, ReportsTheSystemsAndThePathsErrors) {
  auto missing = read_rollout_lines(dir_.path() / "nope.jsonl");
  ASSERT_FALSE(missing.has_value());
  // Compared with the portable condition, so it holds for a system error code and not for one of
  // the project's own kinds.
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  auto missing_gz = read_rollout_lines(dir_.path() / "nope.jsonl.gz");
  ASSERT_FALSE(missing_gz.has_value());
  EXPECT_EQ(missing_gz.error().code, std::errc::no_such_file_or_directory);

  std::string with_nul = (dir_.path() / "a").string();
  // The NUL is appended as a single character because a string literal passed as a C string would
  // end at it. System calls also stop at a NUL and would see only the path ending in "a", so the
  // reader has to refuse the name.
  with_nul += '\0';
  with_nul += ".jsonl";
  auto nul = read_rollout_lines(std::filesystem::path(with_nul));
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(is_kind(nul.error(), IoErrorKind::kInvalidInput));
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");
}

TEST_F(ReadRolloutLines, ReadsALargeTranscriptWhole) {
  std::string text = kMeta + "\n";
  for (int i = 0; i < 5000; ++i) {
    text +=
        R"({"kind":"item","type":"user_message","content":"line )" + std::to_string(i) + "\"}\n";
  }
  auto plain = read_rollout_lines(put("big.jsonl", text));
  auto packed = read_rollout_lines(put("big.jsonl.gz", testing::gzip_text(text)));
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(packed.has_value());
  ASSERT_EQ(plain->items.size(), 5000u);
  EXPECT_EQ(plain->items[4999], RolloutItem(RolloutItem::UserMessage{"line 4999"}));
  // Compares everything, including the torn offset and the rebuilt flag, so the plain and gzip
  // routes must agree on more than their items.
  EXPECT_EQ(*plain, *packed);
}

// A file is read a block at a time; whatever its lines' lengths and
// wherever a block ends, it reads as its whole text does.
TEST_F(ReadRolloutLines, AFileReadInBlocksReadsAsItsWholeText) {
  // Builds a line of exactly the given length by padding its content. The length must be at least
  // 47, for 45 bytes of opening and 2 of closing; below that the unsigned subtraction would wrap
  // round.
  const auto reasoning = [](std::size_t length) {
    const std::string head = R"({"kind":"item","type":"reasoning","content":")";
    return head + std::string(length - head.size() - 2, 'r') + "\"}";
  };
  // Works the same way with a 51-byte opening and a 3-byte closing, so it needs a length of at
  // least 54.
  const auto request = [](std::size_t length) {
    const std::string head = R"({"kind":"item","type":"model_request","body":{"t":")";
    return head + std::string(length - head.size() - 3, 'b') + "\"}}";
  };
  constexpr std::size_t kBlock = 256 * 1024;
  const std::string meta_line = kMeta + "\n";
  // The header line takes 63 bytes, which the lengths subtract to place each ending exactly. With
  // 2 more taken off, the CR LF pair fills the last two bytes of the first 262,144; with 1 taken
  // off, CR is the last byte and LF begins the next stretch; with none, the single line feed comes
  // first there. Changing the header's length keeps these positions, since its size is computed.
  const std::vector<std::string> texts = {
      meta_line + request(3 * kBlock + 17) + "\n" + kHello + "\n",
      // A CR LF pair and a line feed on either side of a block's end.
      meta_line + reasoning(kBlock - meta_line.size() - 2) + "\r\n" + kThere + "\n",
      meta_line + reasoning(kBlock - meta_line.size() - 1) + "\r\n" + kThere + "\r\n",
      meta_line + reasoning(kBlock - meta_line.size()) + "\n" + kThere + "\n",
      meta_line + reasoning(kBlock - meta_line.size() - 1) + "\n\n" + kThere,
      // Last lines without their line feed: whole, torn after a block, blank.
      meta_line + request(kBlock + 5) + "\n" + reasoning(kBlock),
      meta_line + request(kBlock + 5) + "\n" + reasoning(2 * kBlock).substr(0, kBlock + 9),
      meta_line + kHello + "\n \t",
      "",
  };
  for (const std::string& text : texts) {
    const std::string shown = std::to_string(text.size()) + " bytes";
    const auto path = put("blocks.jsonl", text);
    for (const ModelRequests requests : {ModelRequests::kKept, ModelRequests::kLeftOut}) {
      // Passing a known head lets the empty text succeed; without one it would fail for its
      // missing header, and there would be no contents to compare.
      const auto whole = parse_rollout_text(text, path.native(), kKnown, requests);
      const auto read = read_transcript_file(path, kKnown, requests);
      ASSERT_TRUE(whole.has_value() && read.has_value()) << shown;
      EXPECT_EQ(read->contents, *whole) << shown;
      // A last line without a line feed counts as unfinished even when it reads or is blank, as in
      // the text ending in a space and a tab, where the torn tail stays empty.
      EXPECT_EQ(read->ends_unfinished, !text.empty() && !text.ends_with('\n')) << shown;
      // The tail's text must be everything from the torn offset to the end of the text, even when
      // it is longer than a block.
      EXPECT_EQ(read->torn_tail,
                whole->torn_tail_at ? text.substr(*whole->torn_tail_at) : std::string())
          << shown;
      // The general entry point must give the same contents once the tail's text and the
      // unfinished flag are dropped.
      const auto lines = read_rollout_lines(path, kKnown, requests);
      ASSERT_TRUE(lines.has_value()) << shown;
      EXPECT_EQ(*lines, *whole) << shown;
    }
  }
}

}  // namespace
}  // namespace tavolen::core::rollout
