/*
 * Checks parse_patch against tables of patch texts, each paired with either the exact list of
 * changes or the exact error message. The add, remove and update helpers keep the expected lists
 * short, expect_cases runs a table, and describe renders changes for failure output. The tables go
 * from the envelope to the section headers and then to the two kinds of body, so a case belongs
 * with the part of the format it exercises. The last test covers patch_paths on a parsed result.
 */
#include "apply-patch/parse_patch.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tavolen::apply_patch {
namespace {

FileChange add(std::string path, std::string content) {
  return {FileChange::Add{std::move(path), std::move(content)}};
}
FileChange remove(std::string path) { return {FileChange::Delete{std::move(path)}}; }
FileChange update(std::string path, std::vector<Hunk> hunks) {
  return {FileChange::Update{std::move(path), std::move(hunks)}};
}

std::string describe(const std::vector<FileChange>& changes) {
  std::string text;
  for (const FileChange& change : changes) {
    if (const auto* a = std::get_if<FileChange::Add>(&change.kind)) {
      text += "add[" + a->path + "]{" + a->content + "}";
    } else if (std::holds_alternative<FileChange::Delete>(change.kind)) {
      text += "delete[" + change.path() + "]";
    } else {
      text += "update[" + change.path() + "]";
      for (const Hunk& hunk : std::get<FileChange::Update>(change.kind).hunks) {
        text += "(";
        for (const auto& line : hunk.old_lines) text += "-" + line + "|";
        for (const auto& line : hunk.new_lines) text += "+" + line + "|";
        text += ")";
      }
    }
    text += " ";
  }
  return text;
}

// A bare message selects the string alternative of `expected`, while changes are spelled out as a
// vector, even when the list is empty.
struct ParseCase {
  std::string name;
  std::string patch;
  std::variant<std::vector<FileChange>, std::string> expected;  // changes or error text
};

// The ASSERT checks keep the code from reading a value or an error that is not there. They return
// from this function, so such a mismatch also skips the remaining cases of the table, whereas a
// wrong message or wrong changes let it go on.
void expect_cases(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_patch(c.patch);
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(parsed.has_value()) << describe(*parsed);
      EXPECT_EQ(parsed.error().message(), *error);
    } else {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      const auto& changes = std::get<std::vector<FileChange>>(c.expected);
      EXPECT_EQ(*parsed, changes) << describe(*parsed) << " != " << describe(changes);
    }
  }
}

// Compared in full with PatchError::message(), so rewording a message means changing it here too.
constexpr const char* kMissingBegin = "patch is missing `*** Begin Patch`";
constexpr const char* kMissingEnd = "patch is missing `*** End Patch`";

// The begin marker has to be the very first line: white space around it is trimmed, but a blank
// line before it already fails. An empty text has no lines and a lone "\n" has one empty line, and
// both give the same error. Once the end marker is read, later sections and garbage are not looked
// at.
TEST(ParsePatchTest, Envelope) {
  expect_cases({
      {"empty text", "", kMissingBegin},
      {"only a line break", "\n", kMissingBegin},
      {"blank line before the marker", "\n*** Begin Patch\n*** End Patch\n", kMissingBegin},
      {"marker in another case", "*** begin patch\n*** End Patch\n", kMissingBegin},
      {"text before the marker", "hello\n*** Begin Patch\n*** End Patch\n", kMissingBegin},
      {"no sections", "*** Begin Patch\n*** End Patch\n", std::vector<FileChange>{}},
      {"no final line break", "*** Begin Patch\n*** End Patch", std::vector<FileChange>{}},
      {"marker with blanks around it", "  *** Begin Patch \t\n*** End Patch\n",
       std::vector<FileChange>{}},
      {"marker with Unicode white space around it",
       "\u00A0*** Begin Patch\u3000\n\u2003*** End Patch\u00A0\n", std::vector<FileChange>{}},
      {"begin only", "*** Begin Patch\n", kMissingEnd},
      {"begin and stray lines only", "*** Begin Patch\nhello\n\n@@\n", kMissingEnd},
      {"end marker in another case", "*** Begin Patch\n*** end patch\n", kMissingEnd},
      {"text ends inside an add body", "*** Begin Patch\n*** Add File: a\n+x\n", kMissingEnd},
      {"text ends inside an update body", "*** Begin Patch\n*** Update File: a\n-x\n+y\n",
       kMissingEnd},
      {"text ends after a delete", "*** Begin Patch\n*** Delete File: a\n", kMissingEnd},
      {"everything after the end marker is ignored",
       "*** Begin Patch\n*** Delete File: a\n*** End Patch\n*** Add File: b\n+x\ngarbage",
       std::vector<FileChange>{remove("a")}},
      {"CR LF line ends", "*** Begin Patch\r\n*** Add File: a\r\n+x\r\n*** End Patch\r\n",
       std::vector<FileChange>{add("a", "x\n")}},
  });
}

// Near misses are skipped without an error, such as a header that is indented, in another case or
// lacking the blank after its colon. A delete section reads no body, so "+ignored" after it is
// just a stray line. "*** End Patch?" differs from the marker even when trimmed, so the patch goes
// on.
TEST(ParsePatchTest, SectionHeaders) {
  expect_cases({
      {"the three headers in order",
       "*** Begin Patch\n*** Add File: a.txt\n+x\n*** Delete File: b.txt\n*** Update File: "
       "c.txt\n-o\n+n\n*** End Patch\n",
       std::vector<FileChange>{add("a.txt", "x\n"), remove("b.txt"),
                               update("c.txt", {Hunk{{"o"}, {"n"}}})}},
      {"paths are trimmed, inner blanks kept",
       "*** Begin Patch\n*** Add File:   my notes/a b.md \t\n*** Delete File:  /abs/x \n"
       "*** End Patch\n",
       std::vector<FileChange>{add("my notes/a b.md", ""), remove("/abs/x")}},
      {"an empty path is kept empty",
       "*** Begin Patch\n*** Delete File: \n*** Delete File:    \n*** End Patch\n",
       std::vector<FileChange>{remove(""), remove("")}},
      {"headers must start in the first column, in this case, with the blank",
       "*** Begin Patch\n *** Add File: a\n*** add file: b\n*** Delete File:c\n"
       "*** Move to: d\n*** Update File:e\n*** End Patch\n",
       std::vector<FileChange>{}},
      {"stray lines between sections are skipped",
       "*** Begin Patch\nintro\n\n@@ here\n+plus\n-minus\n*** Delete File: a\n+ignored\n"
       "  *** End Patch?\n*** End Patch\n",
       std::vector<FileChange>{remove("a")}},
      {"an indented end marker ends the patch between sections",
       "*** Begin Patch\n*** Delete File: a\n   *** End Patch\n*** Delete File: b\n",
       std::vector<FileChange>{remove("a")}},
      {"two sections for one path stay two changes",
       "*** Begin Patch\n*** Update File: a\n+x\n*** Update File: a\n+y\n*** End Patch\n",
       std::vector<FileChange>{update("a", {Hunk{{}, {"x"}}}), update("a", {Hunk{{}, {"y"}}})}},
  });
}

// Lines without a plus are content as well, and a lone plus stands for an empty line, so "+x",
// "y", "+" give "x\ny\n\n". After "*** note" has ended the body, "+y" falls between sections and
// is lost. "***x" has no blank after the asterisks and therefore stays in the body.
TEST(ParsePatchTest, AddBodies) {
  expect_cases({
      {"one plus is dropped; bare lines and a lone plus count too",
       "*** Begin Patch\n*** Add File: a\n+x\ny\n+\n*** End Patch\n",
       std::vector<FileChange>{add("a", "x\ny\n\n")}},
      {"no body gives an empty file", "*** Begin Patch\n*** Add File: a\n*** End Patch\n",
       std::vector<FileChange>{add("a", "")}},
      {"only the first plus is dropped, other prefixes stay",
       "*** Begin Patch\n*** Add File: a\n++x\n-y\n z\n@@\n\n*** End Patch\n",
       std::vector<FileChange>{add("a", "+x\n-y\n z\n@@\n\n")}},
      {"an indented end marker is body text",
       "*** Begin Patch\n*** Add File: a\n+x\n  *** End Patch\n*** End Patch\n",
       std::vector<FileChange>{add("a", "x\n  *** End Patch\n")}},
      {"any line starting with the asterisk triple ends the body",
       "*** Begin Patch\n*** Add File: a\n+x\n*** note\n+y\n*** End Patch\n",
       std::vector<FileChange>{add("a", "x\n")}},
      {"two asterisks do not end the body",
       "*** Begin Patch\n*** Add File: a\n** x\n***x\n*** End Patch\n",
       std::vector<FileChange>{add("a", "** x\n***x\n")}},
      {"a lone carriage return stays in the content",
       "*** Begin Patch\n*** Add File: a\n+x\ry\n*** End Patch\n",
       std::vector<FileChange>{add("a", "x\ry\n")}},
  });
}

// Just one prefix character is taken off: "--x" removes "-x", and "  z" is the context line " z".
// "@@@" starts with "@@" and so separates hunks, while a single "@" is context. An end marker
// behind one blank loses that blank and becomes context on both sides.
TEST(ParsePatchTest, UpdateBodies) {
  expect_cases({
      {"context, removed and added lines",
       "*** Begin Patch\n*** Update File: a\n@@ fn main\n ctx\n-old\n+new\n ctx2\n*** End Patch\n",
       std::vector<FileChange>{
           update("a", {Hunk{{"ctx", "old", "ctx2"}, {"ctx", "new", "ctx2"}}})}},
      {"an empty line is context on both sides",
       "*** Begin Patch\n*** Update File: a\n-x\n\n+y\n*** End Patch\n",
       std::vector<FileChange>{update("a", {Hunk{{"x", ""}, {"", "y"}}})}},
      {"a line without prefix is context in full; so is a single at sign",
       "*** Begin Patch\n*** Update File: a\nbare line\n@\n\tTab\n*** End Patch\n",
       std::vector<FileChange>{
           update("a", {Hunk{{"bare line", "@", "\tTab"}, {"bare line", "@", "\tTab"}}})}},
      {"at-at lines separate hunks, whatever follows them",
       "*** Begin Patch\n*** Update File: a\n@@\n-a\n@@ class X @@\n-b\n+c\n@@@\n+d\n*** End "
       "Patch\n",
       std::vector<FileChange>{
           update("a", {Hunk{{"a"}, {}}, Hunk{{"b"}, {"c"}}, Hunk{{}, {"d"}}})}},
      {"empty hunks are not kept",
       "*** Begin Patch\n*** Update File: a\n@@\n@@\n+x\n@@\n@@\n*** End Patch\n",
       std::vector<FileChange>{update("a", {Hunk{{}, {"x"}}})}},
      {"no body gives no hunks", "*** Begin Patch\n*** Update File: a\n*** End Patch\n",
       std::vector<FileChange>{update("a", {})}},
      {"prefix characters are taken once",
       "*** Begin Patch\n*** Update File: a\n--x\n++y\n  z\n- \n*** End Patch\n",
       std::vector<FileChange>{update("a", {Hunk{{"-x", " z", " "}, {"+y", " z"}}})}},
      {"an indented end marker is a context line",
       "*** Begin Patch\n*** Update File: a\n+x\n *** End Patch\n*** End Patch\n",
       std::vector<FileChange>{update("a", {Hunk{{"*** End Patch"}, {"x", "*** End Patch"}}})}},
      {"CR LF line ends are dropped from hunk lines",
       "*** Begin Patch\r\n*** Update File: a\r\n-x\r\n+y\r\n*** End Patch\r\n",
       std::vector<FileChange>{update("a", {Hunk{{"x"}, {"y"}}})}},
  });
}

// A path is listed once per change, not once per file, so b appears twice and keeps its places
// around a.
TEST(ParsePatchTest, PatchPathsListEveryChangeInOrder) {
  const auto parsed = parse_patch(
      "*** Begin Patch\n*** Update File: b\n+x\n*** Add File: a\n*** Delete File: b\n"
      "*** End Patch\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(patch_paths(*parsed), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace
}  // namespace tavolen::apply_patch
