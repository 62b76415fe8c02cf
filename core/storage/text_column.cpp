/*
 * Turns stored text into values whose form the caller can rely on: both column readers share one
 * UTF-8 check, while stored JSON goes through a lenient parse. Bad text comes back as an error,
 * but bad JSON becomes null, which a caller cannot tell from a stored JSON `null`.
 */
#include "core/storage/text_column.h"

#include <sqlite3.h>

#include "base/try.h"
#include "base/utf8.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::storage {

namespace {

std::expected<std::string, Error> checked_utf8(std::string text, int column) {
  if (base::is_valid_utf8(text)) return text;
  return std::unexpected(Error::sqlite(
      SqliteError{SQLITE_MISMATCH, SQLITE_MISMATCH,
                  "invalid UTF-8 in text column at index " + std::to_string(column)}));
}

}  // namespace

std::expected<std::string, Error> utf8_text(const Statement& row, int column) {
  return checked_utf8(TRY(row.text(column)), column);
}

std::expected<std::optional<std::string>, Error> optional_utf8_text(const Statement& row,
                                                                    int column) {
  auto text = TRY(row.optional_text(column));
  // NULL is sorted out before the check, so an absent value never counts as malformed.
  if (!text) return std::nullopt;
  return TRY(checked_utf8(std::move(*text), column));
}

nlohmann::json stored_json_or_null(std::string_view text) {
  auto parsed = jsonrpc::read_json(text);
  if (!parsed) return nullptr;
  return std::move(parsed->value);
}

}  // namespace tavolen::core::storage
