/*
 * Keeps settings as JSON text in the database. A read fetches the text under the connection's lock
 * and parses it afterwards; a storage error is passed on, while a missing row or text that is not
 * JSON gives an empty optional. Writing serializes before taking the lock, and flag builds on get.
 */
#include "core/config/config.h"

#include <string>

#include "base/try.h"
#include "core/storage/app_state.h"
#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::config {

std::expected<std::optional<nlohmann::json>, Error> Config::get(std::string_view key) const {
  auto parsed = TRY(get_parsed(key));
  if (!parsed) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(parsed->value));
}

std::expected<std::optional<jsonrpc::ParsedJson>, Error> Config::get_parsed(
    std::string_view key) const {
  const auto text =
      TRY(db_.with_connection([&](sqlite3* connection) { return copies_->read(connection, key); }));
  if (!text) return std::nullopt;
  auto parsed = jsonrpc::read_json(*text);
  if (!parsed) return std::nullopt;  // a value that is not JSON reads as absent
  return std::optional<jsonrpc::ParsedJson>(std::move(*parsed));
}

std::expected<void, Error> Config::set(std::string_view key, const nlohmann::json& value) const {
  // The writer cannot fail: it has a form for every value nlohmann can hold.
  const std::string text = jsonrpc::write_json(value);
  return db_.with_connection([&](sqlite3* connection) {
    // Done in the same locked call as the write, so no reader sharing the copies can take in the
    // old text between the two steps.
    copies_->forget();
    return storage::upsert_app_state(connection, key, text);
  });
}

bool Config::flag(std::string_view name) const {
  const auto value = get("flags." + std::string(name));
  if (!value) return true;
  const std::optional<nlohmann::json>& stored = *value;
  if (stored && stored->is_boolean()) return stored->get<bool>();
  return true;
}

}  // namespace tavolen::core::config
