/*
 * Maps JSON values onto the import records and prepares OAuth credentials for use. The `from_json`
 * overloads fill a record member by member, and the auth checks then trim both credentials and
 * refuse one that ends up empty. Trimming works on UTF-8 code points from both ends, so a
 * multi-byte space is removed whole and no character is cut in half.
 */
#include "protocol/import_params.h"

#include <cstdint>
#include <utility>

#include "protocol/utf8.h"

namespace tavolen::protocol {
namespace {

// Matches the Unicode White_Space property. Zero-width characters such as U+200B are not in it and
// are kept.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point that starts at text[i] and its length in bytes; malformed
// bytes decode as themselves with length 1 (never white space).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const std::size_t length = utf8_sequence_length(text, i);
  // A length of zero gives U+FFFD and one byte, which is not white space, so trimming stops there.
  if (length == 0) return {0xFFFD, 1};
  const auto lead = static_cast<unsigned char>(text[i]);
  if (length == 1) return {lead, 1};
  // The mask keeps the payload bits of the lead byte, and each later byte adds six. For E2 80 83
  // the length is 3, the mask 0x0F, and the result 0x2003.
  std::uint32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {c, length};
}

// The start of the last code point that ends at `end`.
std::size_t last_start(std::string_view text, std::size_t end) {
  // `end` must be above zero, or this wraps around; the loop in `trim_white_space` guarantees it.
  std::size_t start = end - 1;
  // Steps back over continuation bytes, at most three, as a UTF-8 sequence has no more than four
  // bytes.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return start;
}

template <class Params>
std::expected<Params, std::string> checked_auth(const Params& params, std::string_view service) {
  Params trimmed{std::string(trim_white_space(params.client_id)),
                 std::string(trim_white_space(params.client_secret))};
  // The id is tested before the secret, so when both are empty the id is reported.
  if (trimmed.client_id.empty()) {
    return std::unexpected("missing " + std::string(service) + " OAuth client id");
  }
  if (trimmed.client_secret.empty()) {
    return std::unexpected("missing " + std::string(service) + " OAuth client secret");
  }
  return trimmed;
}

}  // namespace

// The count given to the mapper equals the number of `map` calls, so a new member changes both.
// The chain stops at the first failure, and `out` may then be partly filled.
bool from_json(const Value& value, GoogleAuthParams& out, Path path) {
  ObjectMapper o(value, path, "GoogleAuthParams", 2);
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) && o.done();
}

bool from_json(const Value& value, NotionAuthParams& out, Path path) {
  ObjectMapper o(value, path, "NotionAuthParams", 2);
  return o && o.map("clientId", out.client_id) && o.map("clientSecret", out.client_secret) && o.done();
}

bool from_json(const Value& value, GoogleDriveSelection& out, Path path) {
  ObjectMapper o(value, path, "GoogleDriveSelection", 3);
  return o && o.map("id", out.id) && o.map("name", out.name) && o.map("mimeType", out.mime_type) &&
         o.done();
}

bool from_json(const Value& value, NotionPageSelection& out, Path path) {
  ObjectMapper o(value, path, "NotionPageSelection", 2);
  return o && o.map("id", out.id) && o.map("title", out.title) && o.done();
}

// The result is a view into `text` and must not outlive it. Text of white space only gives an
// empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = last_start(text, end);
    const auto [c, length] = decode_at(text, start);
    // The code point must end exactly at `end`. For a space followed by a stray 0x80, the walk
    // back lands on the space, whose length of 1 falls short of `end`, so the stray byte is kept.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::expected<GoogleAuthParams, std::string> checked_google_auth(const GoogleAuthParams& params) {
  return checked_auth(params, "Google");
}

std::expected<NotionAuthParams, std::string> checked_notion_auth(const NotionAuthParams& params) {
  return checked_auth(params, "Notion");
}

}  // namespace tavolen::protocol
