/*
 * Checks how CommandArgs turns JSON arguments into lists of strings according to a RecordShape,
 * and the exact text it gives when it refuses. The table-driven test sends its values through
 * read_record, which folds success and refusal into one variant so that a single comparison covers
 * both. The list test calls string_records directly and shows that one bad entry refuses the
 * entire list.
 */
#include "app/host/command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace tavolen::app {
namespace {

using nlohmann::json;
using Members = std::vector<std::string>;

const RecordShape kPage{"NotionPageSelection", {"id", "title"}};
const RecordShape kFile{"GoogleDriveSelection", {"id", "name", "mimeType"}};
// One member, so the refusal reads "with 1 element" where the larger shapes give "elements".
const RecordShape kOne{"Single", {"only"}};

// The members read, or the refusal's text.
std::variant<Members, std::string> read_record(const json& value, const RecordShape& record) {
  const json args{{"item", value}};
  auto read = CommandArgs("pick", args).string_record("item", record);
  if (!read) return read.error().own_text();
  return *read;
}

// A record is an object naming its members or an array of them in
// declaration order, with exactly as many elements.
TEST(CommandArgsTest, StringRecordsReadFromObjectsAndArrays) {
  struct Case {
    const char* what;
    json value;
    const RecordShape& record;
    std::variant<Members, std::string> expected;
  };
  const std::string prefix = "invalid args `item` for command `pick`: ";
  // Expected members follow the shape's order, not the JSON's: an object that gives `title` first
  // still yields the id first. A short array is refused with its own length and the count the
  // shape needs, while a wrong element is named by its position, so index 1 of kPage gives
  // `title`.
  const Case cases[] = {
      {"array in declaration order", json::array({"abc", "Title"}), kPage, Members{"abc", "Title"}},
      {"object by name, in any order",
       {{"title", "Title"}, {"id", "abc"}},
       kPage,
       Members{"abc", "Title"}},
      {"object with other members",
       {{"id", "f"}, {"name", "n"}, {"mimeType", "m"}, {"size", 9}},
       kFile,
       Members{"f", "n", "m"}},
      {"empty strings", json::array({"", ""}), kPage, Members{"", ""}},
      {"array too short", json::array({"abc"}), kPage,
       prefix + "invalid length 1, expected struct NotionPageSelection with 2 elements"},
      {"empty array", json::array(), kFile,
       prefix + "invalid length 0, expected struct GoogleDriveSelection with 3 elements"},
      {"array too short for one member", json::array(), kOne,
       prefix + "invalid length 0, expected struct Single with 1 element"},
      {"array too long", json::array({"abc", "Title", "extra"}), kPage,
       prefix + "invalid length 3, expected fewer elements in array"},
      {"array element not a string", json::array({"abc", 5}), kPage,
       prefix + "invalid type: a non-negative integer, expected a string for `title`"},
      {"object member missing", {{"title", "Title"}}, kPage, prefix + "missing field `id`"},
      {"neither object nor array", "abc", kPage, prefix + "expected a record, found a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Variants are equal only when they hold the same alternative, so members where a refusal was
    // expected, or the reverse, fail here too.
    EXPECT_EQ(read_record(c.value, c.record), c.expected);
  }
}

TEST(CommandArgsTest, AListOfRecordsMixesFormsAndFailsAsAWhole) {
  const json args{
      {"pages", json::array({json::array({"abc", "Title"}), {{"id", "def"}, {"title", "Other"}}})},
      {"bad", json::array({json::array({"abc", "Title"}), json::array({"x"})})}};
  const CommandArgs read("import", args);
  EXPECT_EQ(read.string_records("pages", kPage).value(),
            (std::vector<Members>{{"abc", "Title"}, {"def", "Other"}}));
  const auto bad = read.string_records("bad", kPage);
  // Stops the test if the read succeeded, since error() must not be called on an expected that
  // holds a value.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().own_text(),
            "invalid args `bad` for command `import`: invalid length 1, expected struct "
            "NotionPageSelection with 2 elements");
}

}  // namespace
}  // namespace tavolen::app
