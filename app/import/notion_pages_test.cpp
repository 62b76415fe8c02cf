/*
 * Checks the parsing of search results and search pages, the page id test and the retry delays
 * through tables of cases. Each test loops over its table and calls the function under test
 * directly on literal input, without network or shared fixtures. Failure output carries the case's
 * name or input, so a broken row can be told from its neighbours.
 */
#include "app/import/notion_pages.h"

#include <gtest/gtest.h>

namespace tavolen::app::import {
namespace {

using nlohmann::json;

// Builds a rich-text array with one text run for each string, in the order given.
json runs(std::initializer_list<const char*> texts) {
  json array = json::array();
  for (const char* text : texts) array.push_back({{"type", "text"}, {"plain_text", text}});
  return array;
}

// Compares the JSON form of each record, so page_from_search_result and to_json are covered
// together, including that absent fields appear as null rather than being left out.
TEST(NotionPagesTest, RecordsTakeTitlesIconsAndTheirOptionalFields) {
  struct Case {
    const char* name;
    json result;
    json record;
  };
  // The rows walk down title_of's fallbacks: title property, top-level title, child page, then
  // "Untitled". In the second row "b" is written before "a", yet "a" is visited first, found blank
  // and passed over for "B". The fourth row's numeric id reads as an empty string, and its unknown
  // icon type gives no icon although a URL is present.
  const Case cases[] = {
      {"title property, emoji icon",
       {{"id", "p1"},
        {"properties",
         {{"Tags", {{"type", "multi_select"}}},
          {"Name", {{"type", "title"}, {"title", runs({"Road ", "map"})}}}}},
        {"icon", {{"type", "emoji"}, {"emoji", "\xF0\x9F\x9A\x80"}}},
        {"last_edited_time", "2026-01-02T03:04:05.000Z"},
        {"url", "https://notion.test/p1"}},
       {{"id", "p1"},
        {"title", "Road map"},
        {"icon", "\xF0\x9F\x9A\x80"},
        {"lastEditedTime", "2026-01-02T03:04:05.000Z"},
        {"url", "https://notion.test/p1"}}},
      {"first non-empty title property by name",
       {{"id", "p2"},
        {"properties",
         {{"b", {{"type", "title"}, {"title", runs({"B"})}}},
          {"a", {{"type", "title"}, {"title", runs({"  "})}}}}},
        {"icon", {{"type", "external"}, {"external", {{"url", "https://img.test/i.png"}}}}}},
       {{"id", "p2"},
        {"title", "B"},
        {"icon", "https://img.test/i.png"},
        {"lastEditedTime", nullptr},
        {"url", nullptr}}},
      {"database title, file icon",
       {{"id", "d1"},
        {"object", "database"},
        {"title", runs({"Tasks"})},
        {"icon", {{"type", "file"}, {"file", {{"url", "https://files.test/f"}}}}}},
       {{"id", "d1"},
        {"title", "Tasks"},
        {"icon", "https://files.test/f"},
        {"lastEditedTime", nullptr},
        {"url", nullptr}}},
      {"child page title, unknown icon type",
       {{"id", 7},
        {"child_page", {{"title", "  Sub page "}}},
        {"icon", {{"type", "custom_emoji"}, {"custom_emoji", {{"url", "x"}}}}}},
       {{"id", ""},
        {"title", "Sub page"},
        {"icon", nullptr},
        {"lastEditedTime", nullptr},
        {"url", nullptr}}},
      {"only blank runs",
       {{"id", "p3"},
        {"properties", {{"Name", {{"type", "title"}, {"title", runs({" ", "  "})}}}}}},
       {{"id", "p3"},
        {"title", "Untitled"},
        {"icon", nullptr},
        {"lastEditedTime", nullptr},
        {"url", nullptr}}},
      {"not an object",
       json::array({1}),
       {{"id", ""},
        {"title", "Untitled"},
        {"icon", nullptr},
        {"lastEditedTime", nullptr},
        {"url", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The conversion to json finds to_json by argument-dependent lookup in NotionPage's namespace.
    EXPECT_EQ(json(page_from_search_result(c.result)), c.record);
  }
}

TEST(NotionPagesTest, ASearchPageGivesACursorOnlyWhenThereIsMore) {
  struct Case {
    std::string body;
    std::size_t pages;
    std::optional<std::string> cursor;
  };
  // A cursor needs both has_more true and a string value: the second row has just the cursor, the
  // third just the flag. A body without "results" is a page with no records.
  const Case cases[] = {
      {R"({"results":[{"id":"a"},{"id":"b"}],"has_more":true,"next_cursor":"c2"})", 2, "c2"},
      {R"({"results":[{"id":"a"}],"has_more":false,"next_cursor":"c2"})", 1, std::nullopt},
      {R"({"has_more":true,"next_cursor":null})", 0, std::nullopt},
      {R"({"object":"list"})", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto page = parse_search_page(c.body);
    // Has to be an ASSERT, since the lines below dereference the page.
    ASSERT_TRUE(page.has_value()) << page.error().to_string();
    EXPECT_EQ(page->pages.size(), c.pages);
    EXPECT_EQ(page->next_cursor, c.cursor);
  }
  // Each row breaks one rule of the envelope. The next_cursor row has no has_more, which shows
  // that the type is checked even when the cursor would not be used.
  const std::pair<const char*, const char*> bad_cases[] = {
      {"not json", nullptr},  // the JSON reader's own text
      {R"({"results":{}})", R"("results" is not an array)"},
      {R"({"has_more":"yes"})", R"("has_more" is not a boolean)"},
      {R"({"next_cursor":1})", R"("next_cursor" is not a string)"},
      {"[]", "expected a search response object"},
  };
  for (const auto& [bad, text] : bad_cases) {
    const auto page = parse_search_page(bad);
    ASSERT_FALSE(page.has_value()) << bad;
    EXPECT_EQ(page.error().kind(), base::Error::Kind::Serde) << bad;
    // A null text means that the wording belongs to the JSON library, so just the error kind is
    // compared.
    if (text) {
      EXPECT_EQ(page.error().own_text(), text) << bad;
    }
  }
}

TEST(NotionPagesTest, PageIdsAreThirtyTwoHexDigitsWhereverTheHyphensStand) {
  // 10 digits, 6 lower-case letters, 6 upper-case letters and 10 digits make 32, covering both
  // cases of every hex letter.
  const std::string digits = "0123456789abcdefABCDEF0123456789";
  const std::pair<std::string, bool> cases[] = {
      {digits, true},
      {"01234567-89ab-cdef-ABCD-EF0123456789", true},
      {"0123-4567-89ab-cdef-ABCD-EF01-2345-6789", true},
      {digits.substr(1), false},
      {"0123456789abcdefABCDEF012345678g", false},
      {"0123456789abcdef ABCDEF012345678", false},
      {"", false},
  };
  // The rows with 'g' and with a space are 32 characters long, so they fail for the character and
  // not for the length.
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_notion_page_id(text), valid) << text;
}

TEST(NotionPagesTest, RetryDelaysFollowTheHeaderElseDoubleUpToSixteenSeconds) {
  using std::chrono::seconds;
  struct Case {
    std::optional<std::string> header;
    std::uint32_t attempt;
    seconds delay;
  };
  // Rows with an unusable header expect the backoff for their attempt: "-1" at attempt 1 gives 2,
  // "1.5" at attempt 2 gives 4, and twenty nines overflow 64 bits and give 8 at attempt 3. The "0"
  // row uses attempt 2, where a header wrongly ignored would show as 4 instead of 1. Attempts 4
  // and 9 both give 16, the cap.
  const Case cases[] = {
      {"120", 0, seconds(30)},
      {"0", 2, seconds(1)},
      {" +7 ", 0, seconds(7)},
      {"-1", 1, seconds(2)},
      {"1.5", 2, seconds(4)},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 0, seconds(1)},
      {"99999999999999999999", 3, seconds(8)},
      {"5\x7f", 0, seconds(1)},
      {std::nullopt, 0, seconds(1)},
      {std::nullopt, 1, seconds(2)},
      {std::nullopt, 2, seconds(4)},
      {std::nullopt, 4, seconds(16)},
      {std::nullopt, 9, seconds(16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retry_after_delay(c.header, c.attempt), c.delay)
        << c.header.value_or("(none)") << " attempt " << c.attempt;
  }
}

}  // namespace
}  // namespace tavolen::app::import
