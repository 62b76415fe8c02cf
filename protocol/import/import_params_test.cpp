/*
 * These tests turn JSON text into the import records and check the exact error texts, then check
 * how OAuth credentials are trimmed and refused. `read` parses the text and maps the parsed value
 * onto a record; `error_of` reduces that outcome to a string, so one table can cover several
 * record types. Reading accepts empty credentials, and refusing them is left to the auth checks,
 * which the last test exercises.
 */
#include "protocol/import/import_params.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_reader.h"

namespace tavolen::protocol {
namespace {

// Text that does not parse marks the test as failed but does not stop it, so a default Value is
// mapped instead of reading from an empty result.
template <class T>
std::expected<T, jsonrpc::ReadError> read(std::string_view text) {
  auto parsed = jsonrpc::read_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return jsonrpc::read_record<T>(parsed ? parsed->value : jsonrpc::Value());
}

TEST(ImportParamsTest, ReadsRecordsFromObjectsAndArrays) {
  // Empty strings read without error here; only the auth checks turn them down.
  EXPECT_EQ(read<GoogleAuthParams>(R"({"clientId":"","clientSecret":""})").value(),
            (GoogleAuthParams{"", ""}));
  EXPECT_EQ(read<NotionAuthParams>(R"(["id","secret"])").value(),
            (NotionAuthParams{"id", "secret"}));
  EXPECT_EQ(read<NotionPageSelection>(R"(["abc","Title"])").value(),
            (NotionPageSelection{"abc", "Title"}));
  // The members `modifiedTime` and `size` have no place in the record and are passed over instead
  // of failing the read.
  EXPECT_EQ(read<GoogleDriveSelection>(
                R"({"id":"f","name":"Doc","mimeType":"text/plain","modifiedTime":"x","size":"9"})")
                .value(),
            (GoogleDriveSelection{"f", "Doc", "text/plain"}));
}

// Success gives "<read>", so a row that should have failed shows up as a plain mismatch of
// strings.
template <class T>
std::string error_of(std::string_view text) {
  auto result = read<T>(text);
  return result ? "<read>" : result.error().message;
}

TEST(ImportParamsTest, ReadingErrors) {
  struct Case {
    // A pointer to one instance of `error_of` hides the record type, which lets rows for different
    // records share the array.
    std::string (*read)(std::string_view);
    const char* input;
    const char* error;
  };
  // Arrays are checked by length: one element for a two-member record names the record and its
  // size, while three elements for it ask for fewer. In a list of records, a bad element is
  // reported by its own error, as with the 5 after a good object.
  const Case cases[] = {
      {&error_of<NotionPageSelection>, R"(["abc"])",
       "invalid length 1, expected struct NotionPageSelection with 2 elements"},
      {&error_of<GoogleDriveSelection>, R"(["a","b"])",
       "invalid length 2, expected struct GoogleDriveSelection with 3 elements"},
      {&error_of<GoogleAuthParams>, R"(["a","b","c"])",
       "invalid length 3, expected fewer elements in array"},
      {&error_of<GoogleAuthParams>, R"({"clientId":"a"})", "missing field `clientSecret`"},
      {&error_of<NotionAuthParams>, R"({"clientId":1,"clientSecret":"s"})",
       "invalid type: integer `1`, expected a string"},
      {&error_of<NotionAuthParams>, R"(true)",
       "invalid type: boolean `true`, expected struct NotionAuthParams"},
      {&error_of<std::vector<GoogleDriveSelection>>, R"([{"id":"a","name":"n","mimeType":"m"},5])",
       "invalid type: integer `5`, expected struct GoogleDriveSelection"},
      {&error_of<std::vector<NotionPageSelection>>, R"({"id":"a","title":"t"})",
       "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.error) << c.input;
  auto empty = read<std::vector<NotionPageSelection>>("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ImportParamsTest, AuthChecksTrimAndRefuseEmptyMembersInOrder) {
  struct Case {
    GoogleAuthParams params;
    // Holds the trimmed record when the check should pass, or the error text when it should
    // refuse.
    std::variant<GoogleAuthParams, std::string> expected;
  };
  // The escaped bytes are UTF-8 white space outside ASCII: U+2003, U+00A0, U+3000 and U+0085.
  // White space inside a value stays, as in "a b". With both members empty, the client id is the
  // one reported.
  const Case cases[] = {
      {{" id\t", "\nsecret "}, GoogleAuthParams{"id", "secret"}},
      {{"\xE2\x80\x83id\xC2\xA0", "s\xE3\x80\x80"}, GoogleAuthParams{"id", "s"}},
      {{"a b", "c"}, GoogleAuthParams{"a b", "c"}},
      {{"", ""}, "missing Google OAuth client id"},
      {{" \t ", "secret"}, "missing Google OAuth client id"},
      {{"id", "\xC2\x85 "}, "missing Google OAuth client secret"},
  };
  for (const Case& c : cases) {
    auto checked = checked_google_auth(c.params);
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      // An ASSERT ends the test here, since error() must not be called on a result that holds a
      // value.
      ASSERT_FALSE(checked.has_value()) << c.params.client_id;
      EXPECT_EQ(checked.error().kind(), base::Error::Kind::InvalidParams);
      EXPECT_EQ(checked.error().text(), *error);
    } else {
      ASSERT_TRUE(checked.has_value()) << checked.error().to_string();
      EXPECT_EQ(*checked, std::get<GoogleAuthParams>(c.expected));
    }
  }
  EXPECT_EQ(checked_notion_auth({"", "s"}).error().text(), "missing Notion OAuth client id");
  EXPECT_EQ(checked_notion_auth({"i", " "}).error().text(), "missing Notion OAuth client secret");
  EXPECT_EQ(checked_notion_auth({" i ", " s "}).value(), (NotionAuthParams{"i", "s"}));
}

}  // namespace
}  // namespace tavolen::protocol
