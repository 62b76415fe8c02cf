#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

// Reads a column that must hold TEXT with well-formed UTF-8: a text read by
// `Statement::text` whose bytes are also checked, so a damaged row fails with
// `Error::Sqlite` instead of handing invalid text on.
std::expected<std::string, Error> utf8_text(const Statement& row, int column);

// The same for a column that may also hold NULL (read as absent).
std::expected<std::optional<std::string>, Error> optional_utf8_text(const Statement& row,
                                                                    int column);

// Stored JSON text as a value: one JSON document (white space around it
// allowed), or null when the text is anything else. Stored JSON that some
// other writer damaged never fails a read.
nlohmann::json stored_json_or_null(std::string_view text);

}  // namespace tavolen::core::storage
