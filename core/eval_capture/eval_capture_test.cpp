/*
 * Checks the capture steps apart from the request handler: splitting a rollout into responses,
 * gathering file evidence, building ids and patterns, and turning these into a draft with its YAML
 * and JSON. The items are built in memory by short helpers. captured_turn and resolutions form a
 * matching pair that several draft tests share, so a change to one can call for a change to the
 * other and to the expected values. The last test works on a real temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/eval_capture/capture_file.h"
#include "core/eval_capture/case_id.h"
#include "core/eval_capture/eval_draft.h"
#include "core/eval_capture/file_evidence.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::eval_capture {
namespace {

using rollout::RolloutItem;
using Json = nlohmann::json;

// These helpers build rollout items by position; a call and its result are tied by their shared
// id.
RolloutItem user(std::string text) { return RolloutItem::UserMessage{std::move(text)}; }
RolloutItem assistant(std::string text) { return RolloutItem::AssistantMessage{std::move(text)}; }
RolloutItem call(std::string id, std::string name, Json input) {
  return RolloutItem::ToolCall{std::move(id), std::move(name), std::move(input)};
}
RolloutItem result(std::string id, std::string content, bool is_error = false) {
  return RolloutItem::ToolResult{std::move(id), std::move(content), is_error};
}

// Four runs: assistant text before any user message, a response, a user
// message without an answer, and a second response.
const std::vector<RolloutItem>& responses() {
  // Static, so that references into the items stay valid after the function returns.
  static const std::vector<RolloutItem> items{
      assistant("preamble"), user("first"),         assistant("one"),
      user("unanswered"),    user("second"),        RolloutItem::Reasoning{"thinking"},
      assistant("two "),     assistant("and more"),
  };
  return items;
}

TEST(EvalTrajectory, ResponsesAreRunsWithAnAssistantMessage) {
  struct Case {
    std::uint64_t index;
    std::string first_text;  // the run's first item's text
    std::size_t size;
  };
  // A run opens at a user message. The unanswered one forms a run without an assistant message and
  // takes no index, so "second" is response 2, with its reasoning item counted among the four.
  for (const Case& c : {Case{0, "preamble", 1}, Case{1, "first", 2}, Case{2, "second", 4}}) {
    auto run = select_trajectory(responses(), c.index);
    ASSERT_TRUE(run) << c.index;
    EXPECT_EQ(run->size(), c.size) << c.index;
    const auto& first = run->front().value;
    const std::string text = std::holds_alternative<RolloutItem::UserMessage>(first)
                                 ? std::get<RolloutItem::UserMessage>(first).content
                                 : std::get<RolloutItem::AssistantMessage>(first).content;
    EXPECT_EQ(text, c.first_text) << c.index;
  }
  auto missing = select_trajectory(responses(), 3);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), base::Error::Kind::InvalidParams);
  EXPECT_EQ(missing.error().own_text(), "no recorded trajectory for response index 3");
  EXPECT_FALSE(select_trajectory({}, 0));
}

// Index 0 is the "preamble" run, which holds assistant text alone.
TEST(EvalDraft, ARunWithoutAUserMessageIsRefused) {
  auto draft = draft_for_response(protocol::ThreadId("t"), responses(), 0, {});
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().own_text(), "selected trajectory has no user message");
}

// One patch names two files, so a single call must give evidence for both the added and the
// updated one.
const char* kPatch =
    "*** Begin Patch\n"
    "*** Add File: notes/new.md\n"
    "+hello\n"
    "*** Update File: b.md\n"
    "@@\n"
    "-x\n"
    "+y\n"
    "*** End Patch";

TEST(EvalFileEvidence, ReasonsAndTheLatestReadPerPath) {
  // b.md is read three times: the second result replaces the first although it is plain text, and
  // the third is an error and changes nothing. The calls p2, x1 and x2 give no usable path and x3
  // is no file tool, so they add no evidence; the result for "unknown" has no call to belong to.
  const std::vector<RolloutItem> items{
      user("go"),
      call("r1", "fs_read", {{"path", "b.md"}}),
      result("r1", R"({"content":"first read"})"),
      call("t1", "fs_tree", {{"path", "b.md"}}),
      call("r2", "fs_read", {{"path", "b.md"}}),
      result("r2", "plain text result"),
      call("r3", "fs_read", {{"path", "b.md"}}),
      result("r3", "an error", true),
      call("r4", "fs_read", {{"path", "a.md"}}),
      result("r4", R"({"content":7})"),
      call("w1", "fs_write", {{"path", "Z.md"}, {"content", "x"}}),
      call("p1", "apply_patch", {{"patch", kPatch}}),
      call("p2", "apply_patch", {{"patch", "not a patch"}}),
      call("x1", "fs_read", {{"path", 5}}),
      call("x2", "fs_write", Json::array({"b.md"})),
      call("x3", "shell_run", {{"path", "c.md"}}),
      result("unknown", "no call"),
      assistant("done"),
  };
  auto rows = file_evidence_for_response(items, 0);
  ASSERT_TRUE(rows);
  // Rows come in byte order of the path, so "Z.md" precedes "a.md". A reason stands once per row,
  // in order of first use, and a JSON result whose content is no string is kept whole.
  const std::vector<FileEvidenceRow> expected{
      {"Z.md", {"written by fs_write"}, std::nullopt},
      {"a.md", {"read by fs_read"}, R"({"content":7})"},
      {"b.md",
       {"read by fs_read", "listed by fs_tree", "changed by apply_patch"},
       "plain text result"},
      {"notes/new.md", {"changed by apply_patch"}, std::nullopt},
  };
  EXPECT_EQ(*rows, expected);
  EXPECT_FALSE(file_evidence_for_response(items, 1));
}

TEST(EvalCaseId, SlugShortIdAndEscaping) {
  struct SlugCase {
    std::string message, slug;
  };
  // "Ünïcode café" first becomes "_n_code_caf_", an accented letter counting as one other
  // character, and then loses its edges. The 39 letters with " b" need the second trim, as the cut
  // at 40 leaves a trailing "_".
  for (const SlugCase& c : std::vector<SlugCase>{
           {"Hello, World!", "hello_world"},
           {"  --Fix  the   README--  ", "fix_the_readme"},
           {"Ünïcode café", "n_code_caf"},
           {"", "captured_turn"},
           {"?!… 日本", "captured_turn"},
           {std::string(39, 'a') + " b", std::string(39, 'a')},
           {std::string(45, 'x'), std::string(40, 'x')},
       }) {
    EXPECT_EQ(case_slug(c.message), c.slug) << c.message;
  }
  // Separators are skipped and don't count towards the eight, and the case of letters is kept.
  EXPECT_EQ(short_thread_id(protocol::ThreadId("019a-bc_DEF-123456")), "019abcDE");
  EXPECT_EQ(short_thread_id(protocol::ThreadId("é-1")), "1");
  EXPECT_EQ(case_id("Plan it", protocol::ThreadId("0193b2c4-aaaa"), 12), "plan_it_0193b2c4_12");
  // The slash stays as it is, while the final backslash is itself escaped.
  EXPECT_EQ(escape_regex(R"(notes/a(1)+[x]{2}|^$*?.md\)"),
            R"(notes/a\(1\)\+\[x\]\{2\}\|\^\$\*\?\.md\\)");
}

// A response that read three files, listed a folder and wrote one twice.
std::vector<RolloutItem> captured_turn() {
  // The reads of edge.md and big.md have no results here; the sizes and contents the draft tests
  // see come from resolutions. The repeated fs_write and the two shell_run calls exercise the
  // merging of equal expectations.
  return {
      user("Summarise the notes, please"),
      call("r1", "fs_read", {{"path", "notes/small.md"}}),
      result("r1", R"({"content":"tiny"})"),
      call("r2", "fs_read", {{"path", "notes/edge.md"}}),
      call("r3", "fs_read", {{"path", "notes/big.md"}}),
      call("t1", "fs_tree", {{"path", "notes"}}),
      call("w1", "fs_write", {{"path", "out.md"}}),
      call("w2", "fs_write", {{"path", "out.md"}}),
      call("s1", "shell_run", {{"command", "ls"}}),
      call("s2", "shell_run", {{"command", "pwd"}}),
      assistant("The notes say   three\nthings: one, two, three, four and five."),
  };
}

std::vector<ResolvedEvalFile> resolutions() {
  // The folder "notes" has no entry here, which makes its candidate "not resolved". The edge file
  // has exactly kInlineLimit bytes, and the big one is a byte over and carries no content.
  return {
      {4, "notes/small.md", "included from fs_read result", "notes/small.md", "tiny"},
      {kInlineLimit, "notes/edge.md", "included from fs_read result", "notes/edge.md",
       std::string(kInlineLimit, 'e')},
      {kInlineLimit + 1, "notes/big.md",
       "fs_read snapshot too large to inline by default (32769 bytes)", "notes/big.md",
       std::nullopt},
      {std::nullopt, "out.md", "missing on disk", "out.md", std::nullopt},
  };
}

TEST(EvalDraft, CandidatesToolsAndResponse) {
  auto draft =
      draft_for_response(protocol::ThreadId("0193b2c4-9f"), captured_turn(), 0, resolutions());
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->id, "summarise_the_notes_please_0193b2c4_0");
  EXPECT_EQ(draft->response_text, "The notes say   three\nthings: one, two, three, four and five.");
  // Candidates follow the path order of the evidence, not the order of the calls or of
  // resolutions.
  const std::vector<EvalFileCandidate> candidates{
      {"notes", std::nullopt, {"listed by fs_tree"}, false, "not resolved", std::nullopt},
      {"notes/big.md",
       "notes/big.md",
       {"read by fs_read"},
       false,
       "fs_read snapshot too large to inline by default (32769 bytes)",
       kInlineLimit + 1},
      {"notes/edge.md",
       "notes/edge.md",
       {"read by fs_read"},
       true,
       "included from fs_read result",
       kInlineLimit},
      {"notes/small.md",
       "notes/small.md",
       {"read by fs_read"},
       true,
       "included from fs_read result",
       4},
      {"out.md", "out.md", {"written by fs_write"}, false, "missing on disk", std::nullopt},
  };
  EXPECT_EQ(draft->file_candidates, candidates);
  // Eight calls come down to six expectations: the second fs_write repeats its path, and the two
  // shell_run calls have a command but no path, so they compare equal.
  const std::vector<EvalToolExpectation> tools{
      {"fs_read", "notes/small\\.md"}, {"fs_read", "notes/edge\\.md"},
      {"fs_read", "notes/big\\.md"},   {"fs_tree", "notes"},
      {"fs_write", "out\\.md"},        {"shell_run", std::nullopt},
  };
  EXPECT_EQ(draft->trajectory_tools, tools);
}

TEST(EvalDraft, TheCaseAsYaml) {
  auto draft =
      draft_for_response(protocol::ThreadId("0193b2c4-9f"), captured_turn(), 0, resolutions());
  ASSERT_TRUE(draft);
  // Parsing the text back checks that contents, patterns and phrase survive the quoting, not just
  // that the keys are there.
  auto read = yaml::yaml_mapping_from_str(draft->yaml);
  ASSERT_TRUE(read) << draft->yaml;
  std::vector<std::string> keys;
  for (const auto& [key, value] : read->entries()) keys.push_back(*key.as_text());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "description", "tests", "messages", "setup",
                                            "expect"}));
  EXPECT_EQ(*read->find("tests")->as_text(), "TODO: describe the behavior under test.");
  const auto& files = *read->find("setup")->as_mapping()->find("files")->as_mapping();
  ASSERT_EQ(files.size(), 2u);  // small and edge; big has no content
  EXPECT_EQ(*files.entries()[0].first.as_text(), "notes/edge.md");
  EXPECT_EQ(*files.entries()[1].second.as_text(), "tiny");
  const auto& expect = *read->find("expect")->as_mapping();
  const auto& required = *expect.find("trajectory")->as_mapping()->find("required")->as_sequence();
  ASSERT_EQ(required.size(), 6u);
  EXPECT_EQ(*required[0].as_mapping()->find("args_regex")->as_text(), "notes/small\\.md");
  // shell_run was given no path, so its step has no args_regex key at all.
  EXPECT_EQ(required[5].as_mapping()->find("args_regex"), nullptr);
  // "three," is the eighth word, where the phrase ends; the run of blanks and the line break have
  // become single blanks.
  EXPECT_EQ(
      *expect.find("response")->as_mapping()->find("contains")->as_sequence()->at(0).as_text(),
      "The notes say three things: one, two, three,");
}

TEST(EvalDraft, AResponseWithoutToolsOrWordsHasNoExpectations) {
  // A reply of white space alone still counts as a response but gives no phrase.
  const std::vector<RolloutItem> items{user("hi"), assistant("  \n ")};
  auto draft = draft_for_response(protocol::ThreadId("t"), items, 0, {});
  ASSERT_TRUE(draft);
  auto read = yaml::yaml_mapping_from_str(draft->yaml);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->find("setup"), nullptr);
  EXPECT_EQ(read->find("expect"), nullptr);
  EXPECT_EQ(draft->id, "hi_t_0");
}

// The phrase the case expects in the response: its first eight words, split
// at any Unicode white space and joined by single blanks.
TEST(EvalDraft, TheResponsePhraseSplitsAtUnicodeWhiteSpace) {
  // ASSERT macros need a function returning void, so failures here are recorded with EXPECT and
  // the lambda returns early. A missing expect section, the sign of a response without words,
  // comes back as nullopt.
  const auto phrase_of = [](std::string response) -> std::optional<std::string> {
    const std::vector<RolloutItem> items{user("hi"), assistant(std::move(response))};
    auto draft = draft_for_response(protocol::ThreadId("t"), items, 0, {});
    EXPECT_TRUE(draft);
    if (!draft) return std::nullopt;
    auto read = yaml::yaml_mapping_from_str(draft->yaml);
    EXPECT_TRUE(read) << draft->yaml;
    const auto* expect = read ? read->find("expect") : nullptr;
    if (!expect) return std::nullopt;
    return *expect->as_mapping()
                ->find("response")
                ->as_mapping()
                ->find("contains")
                ->as_sequence()
                ->at(0)
                .as_text();
  };
  struct Case {
    const char* what;
    std::string response;
    std::optional<std::string> phrase;
  };
  // A hex escape takes in all hex digits that follow it, so the literal is ended after \xA0 where
  // a digit comes next, and a blank stands between \xAF and "four". The last case holds U+200B,
  // the zero width space, which isn't Unicode white space and so stays in its word.
  const Case cases[] = {
      {"no-break space", "one\xC2\xA0two", "one two"},
      {"em space and ideographic space", "one\xE2\x80\x83two\xE3\x80\x80three", "one two three"},
      {"line separator, next line and narrow no-break space",
       "one\xE2\x80\xA8two\xC2\x85three\xE2\x80\xAF four", "one two three four"},
      {"Unicode white space at both ends", "\xC2\xA0\xE2\x80\x82one two\xE3\x80\x80", "one two"},
      {"vertical tab and form feed", "one\vtwo\fthree", "one two three"},
      {"eight words counted across no-break spaces",
       "1\xC2\xA0"
       "2\xC2\xA0"
       "3 4 5\xC2\xA0"
       "6 7\xC2\xA0"
       "8 9",
       "1 2 3 4 5 6 7 8"},
      {"nothing but Unicode white space", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA9", std::nullopt},
      {"other characters stay inside words", "caf\xC3\xA9\xE2\x80\x8B ok",
       "caf\xC3\xA9\xE2\x80\x8B ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(phrase_of(c.response), c.phrase);
  }
}

TEST(EvalDraft, ASetupPathGivenTwiceKeepsTheLaterContent) {
  const std::vector<RolloutItem> items{user("x"), assistant("y")};
  // Both files claim "same.md" and go into one map in list order, so "second" overwrites "first".
  // The paths "a" and "b" have no evidence row, which doesn't keep their content out of the setup.
  const std::vector<ResolvedEvalFile> resolved{
      {1, "a", "s", "same.md", "first"},
      {1, "b", "s", "same.md", "second"},
  };
  auto draft = draft_for_response(protocol::ThreadId("t"), items, 0, resolved);
  ASSERT_TRUE(draft);
  auto read = yaml::yaml_mapping_from_str(draft->yaml);
  ASSERT_TRUE(read);
  EXPECT_EQ(
      *read->find("setup")->as_mapping()->find("files")->as_mapping()->find("same.md")->as_text(),
      "second");
}

TEST(EvalDraft, JsonMembersInKeyOrderWithNullsForAbsentValues) {
  auto draft =
      draft_for_response(protocol::ThreadId("0193b2c4-9f"), captured_turn(), 0, resolutions());
  ASSERT_TRUE(draft);
  const std::string text = to_json(*draft).dump();
  // nlohmann::json sorts object keys by default, so description comes first. The folder has no
  // known size, so its entry starts at includeByDefault with bytes omitted, while setupPath is
  // written as null.
  EXPECT_TRUE(text.starts_with(
      R"({"description":"Draft eval captured from a dev-mode conversation turn.","fileCandidates":[{"includeByDefault":false,"path":"notes","reasons":["listed by fs_tree"],"setupPath":null,"status":"not resolved"},)"))
      << text;
  EXPECT_NE(text.find(R"({"args_regex":null,"tool":"shell_run"})"), std::string::npos);
  EXPECT_NE(text.find(R"("messages":[{"content":"Summarise the notes, please","role":"user"}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"bytes":4,"includeByDefault":true,"path":"notes/small.md")"),
            std::string::npos);
}

// The classification of captured files, on a temporary vault beside a
// folder outside it.
TEST(EvalCaptureFile, EachClassification) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const auto base =
      std::filesystem::temp_directory_path() / ("tavolen-eval-" + std::to_string(::getpid()));
  const auto vault = base / "vault";
  std::filesystem::create_directories(vault / "notes");
  std::filesystem::create_directories(base / "outside");
  // The temporary stream closes at the end of the statement, so the five bytes are written before
  // the file is examined.
  std::ofstream(vault / "notes" / "on-disk.md") << "12345";
  // The workspace: the vault and the outside folder; "../escape" is refused.
  const WorkspacePathResolver resolve =
      [&](std::string_view path) -> std::expected<std::filesystem::path, base::Error> {
    if (path.starts_with("..")) return std::unexpected(base::Error::invalid_params("outside"));
    if (path.starts_with("outside/")) return base / path;
    return vault / path;
  };
  // A folder's size depends on the file system, so it is asked for and not written down.
  struct stat folder {};
  ASSERT_EQ(::stat((vault / "notes").c_str(), &folder), 0);
  const auto folder_size = static_cast<std::uint64_t>(folder.st_size);
  struct Case {
    std::string path;
    std::optional<std::string> content;
    std::string status;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> setup_path;
    bool inlined;
  };
  // The first two rows carry content to show that the path decides before it does. read.md and
  // big.md don't exist on disk and are judged by their content, at the limit and one byte over.
  // The rows without content reach the stat.
  const std::vector<Case> cases{
      {"../escape", "x", "path does not resolve inside the workspace", {}, {}, false},
      {"outside/a.md", "x", "outside the vault; not inlined into setup.files", {}, {}, false},
      {"notes/read.md", std::string(32768, 'r'), "included from fs_read result", 32768,
       "notes/read.md", true},
      {"notes/big.md", std::string(32769, 'r'),
       "fs_read snapshot too large to inline by default (32769 bytes)", 32769, "notes/big.md",
       false},
      {"notes/gone.md", {}, "missing on disk", {}, "notes/gone.md", false},
      {"notes", {}, "directory; review which child files to include", folder_size, "notes", false},
      {"notes/on-disk.md",
       {},
       "no pre-turn file snapshot in rollout; review manually",
       5,
       "notes/on-disk.md",
       false},
  };
  for (const Case& c : cases) {
    const ResolvedEvalFile file = resolve_capture_file({c.path, {}, c.content}, resolve, vault);
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.status, c.status) << c.path;
    EXPECT_EQ(file.bytes, c.bytes) << c.path;
    EXPECT_EQ(file.setup_path, c.setup_path) << c.path;
    EXPECT_EQ(file.content.has_value(), c.inlined) << c.path;
  }
  // Without a vault root there is no setup path to give, so even recorded content isn't inlined.
  const ResolvedEvalFile without_vault =
      resolve_capture_file({"notes/read.md", {}, "x"}, resolve, std::nullopt);
  EXPECT_EQ(without_vault.status, "outside the vault; not inlined into setup.files");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tavolen::core::eval_capture
