/*
 * Turns Notion's search answers into page records, and decides which page ids and retry delays are
 * usable. A search body is decoded and its envelope checked strictly, while the single results are
 * read leniently: a missing or mistyped member becomes an empty or absent field, so one odd result
 * cannot fail the whole page. The member helpers carry that leniency, since they accept any JSON
 * value and report absence instead of throwing. The functions share no state and can be called in
 * any order.
 */
#include "app/import/notion_pages.h"

#include <algorithm>
#include <charconv>

#include "app/import/provider_errors.h"
#include "base/try.h"
#include "base/white_space.h"

namespace tavolen::app::import {

namespace {

using nlohmann::json;

// The pointer refers into the given object and is valid as long as that object is unchanged. A
// JSON null member is returned as a value, not as nullptr.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const json& object, const char* name) {
  const json* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Tries the title-typed properties, then a top-level title array, then the child page's title, and
// takes the first that is not blank.
std::string title_of(const json& result) {
  if (const json* properties = member(result, "properties");
      properties && properties->is_object()) {
    // nlohmann's object keeps its members in ascending byte order of names.
    for (const auto& [name, property] : properties->items()) {
      // The property is recognised by its type because its name varies: "Name" in one result may
      // be another word in the next.
      const auto type = string_member(property, "type");
      if (!type || *type != "title") continue;
      // A blank title property does not end the search. With "a" blank and "b" holding "B", the
      // result is "B".
      std::string text = rich_text_plain(member(property, "title"));
      if (!text.empty()) return text;
    }
  }
  if (std::string text = rich_text_plain(member(result, "title")); !text.empty()) return text;
  if (const json* child = member(result, "child_page")) {
    if (auto title = string_member(*child, "title")) {
      const std::string trimmed(base::trim_white_space(*title));
      if (!trimmed.empty()) return trimmed;
    }
  }
  return "Untitled";
}

std::optional<std::string> icon_of(const json& result) {
  const json* icon = member(result, "icon");
  if (!icon) return std::nullopt;
  const auto type = string_member(*icon, "type");
  if (!type) return std::nullopt;
  if (*type == "emoji") return string_member(*icon, "emoji");
  if (*type == "external" || *type == "file") {
    // The type doubles as the name of the member that holds the URL, as in
    // {"type":"file","file":{"url":...}}.
    const json* target = member(*icon, type->c_str());
    return target ? string_member(*target, "url") : std::nullopt;
  }
  return std::nullopt;
}

// Gives the seconds of a header value that is one whole unsigned decimal, else nothing, which
// sends the caller to its backoff. " +7 " reads as 7.
std::optional<std::uint64_t> usable_retry_after(const std::string& value) {
  const bool printable =
      std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
  if (!printable) return std::nullopt;
  std::string_view text = base::trim_white_space(value);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Both checks are needed: "1.5" parses as 1 but stops at the dot, and a number beyond 64 bits
  // sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

}  // namespace

void to_json(json& out, const NotionPage& page) {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
  };
  out = {{"id", page.id},
         {"title", page.title},
         {"icon", optional(page.icon)},
         {"lastEditedTime", optional(page.last_edited_time)},
         {"url", optional(page.url)}};
}

std::string rich_text_plain(const json* value) {
  if (!value || !value->is_array()) return {};
  std::string text;
  for (const auto& run : *value) {
    // Runs without a string "plain_text" add nothing, and no separator is put between runs, so
    // "Road " and "map" give "Road map".
    if (auto plain = string_member(run, "plain_text")) text += *plain;
  }
  return std::string(base::trim_white_space(text));
}

NotionPage page_from_search_result(const json& result) {
  if (!result.is_object()) return NotionPage{"", "Untitled", {}, {}, {}};
  return NotionPage{string_member(result, "id").value_or(""), title_of(result), icon_of(result),
                    string_member(result, "last_edited_time"), string_member(result, "url")};
}

std::expected<NotionSearchPage, base::Error> parse_search_page(std::string_view body) {
  const json decoded = TRY(parse_answer_json(body));
  if (!decoded.is_object()) {
    return std::unexpected(malformed_answer("expected a search response object"));
  }
  NotionSearchPage page;
  if (const json* results = member(decoded, "results")) {
    if (!results->is_array()) {
      return std::unexpected(malformed_answer("\"results\" is not an array"));
    }
    for (const auto& result : *results) page.pages.push_back(page_from_search_result(result));
  }
  // The types of has_more and next_cursor are checked even when no cursor will be handed out. Null
  // counts as absent for both.
  const json* has_more = member(decoded, "has_more");
  if (has_more && !has_more->is_boolean() && !has_more->is_null()) {
    return std::unexpected(malformed_answer("\"has_more\" is not a boolean"));
  }
  const json* cursor = member(decoded, "next_cursor");
  if (cursor && !cursor->is_string() && !cursor->is_null()) {
    return std::unexpected(malformed_answer("\"next_cursor\" is not a string"));
  }
  // A cursor sent along with has_more false is dropped, so a caller that follows next_cursor stops
  // at the last page.
  if (has_more && has_more->is_boolean() && has_more->get<bool>() && cursor &&
      cursor->is_string()) {
    page.next_cursor = cursor->get<std::string>();
  }
  return page;
}

// Hyphens are skipped wherever they stand and however many there are; the 8-4-4-4-12 grouping is
// not required.
bool is_notion_page_id(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '-') continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
    ++digits;
  }
  return digits == 32;
}

std::chrono::seconds retry_after_delay(const std::optional<std::string>& retry_after,
                                       std::uint32_t attempt) {
  if (retry_after) {
    if (const auto seconds = usable_retry_after(*retry_after)) {
      // Zero is raised to 1 so that a retry does not follow at once; 120 is cut to 30.
      return std::chrono::seconds(*seconds == 0 ? 1 : std::min<std::uint64_t>(*seconds, 30));
    }
  }
  // Capping the exponent at 4 limits the wait to 16 seconds and keeps the shift in range for a
  // large attempt number.
  return std::chrono::seconds(std::uint64_t{1} << std::min<std::uint32_t>(attempt, 4));
}

}  // namespace tavolen::app::import
