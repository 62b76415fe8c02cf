#include "core/config/config.h"

#include <string>

#include "core/storage/statement.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "runtime/try.h"

namespace tavolen::core::config {

using storage::Statement;

std::expected<std::optional<nlohmann::json>, Error> Config::get(std::string_view key) const {
  auto parsed = TRY(get_parsed(key));
  if (!parsed) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(parsed->value));
}

std::expected<std::optional<protocol::ParsedJson>, Error> Config::get_parsed(
    std::string_view key) const {
  const auto text = TRY(db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::string>, Error> {
        auto statement =
            TRY(Statement::prepare(connection, "SELECT value FROM app_state WHERE key=?1"));
        TRY(statement.bind_all(key));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.text(0));
      }));
  if (!text) return std::nullopt;
  auto parsed = protocol::read_json(*text);
  if (!parsed) return std::nullopt;  // a value that is not JSON reads as absent
  return std::optional<protocol::ParsedJson>(std::move(*parsed));
}

std::expected<void, Error> Config::set(std::string_view key, const nlohmann::json& value) const {
  // The writer cannot fail: it has a form for every value nlohmann can hold.
  const std::string text = protocol::write_json(value);
  return db_.with_connection([&](sqlite3* connection) {
    return storage::run_statement(connection,
                                  "INSERT INTO app_state(key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                                  key, text);
  });
}

bool Config::flag(std::string_view name) const {
  const auto value = get("flags." + std::string(name));
  if (value && *value && (*value)->is_boolean()) return (*value)->get<bool>();
  return true;
}

}  // namespace tavolen::core::config
