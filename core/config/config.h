#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/config/setting_copies.h"
#include "core/error.h"
#include "core/storage/db.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::config {

// The core's typed settings: each value is kept in `app_state` as compact
// JSON text and read back as a JSON value. Readers apply their own defaults
// when a key is absent; the only default here is that of `flag`.
//
// A small handle: copies share the same database, and the copies of the
// texts read lately (see SettingCopies), so a setting read again costs no
// read of the database while nothing has been committed.
class Config {
 public:
  explicit Config(storage::Db db)
      : db_(std::move(db)), copies_(std::make_shared<SettingCopies>()) {}

  // The value under `key`, or absent when there is no row or its text is not
  // one complete JSON document (a raw write may have put anything there).
  std::expected<std::optional<nlohmann::json>, Error> get(std::string_view key) const;

  // The same, with the member names the stored text repeated (for readers
  // that refuse a field given twice).
  std::expected<std::optional<jsonrpc::ParsedJson>, Error> get_parsed(std::string_view key) const;

  // Stores `value` as compact JSON text under `key`, replacing any value.
  std::expected<void, Error> set(std::string_view key, const nlohmann::json& value) const;

  // The feature flag `name`, kept under "flags." + name. A flag is on unless
  // a JSON false is stored there; any failure to read it also leaves it on.
  bool flag(std::string_view name) const;

 private:
  storage::Db db_;
  std::shared_ptr<SettingCopies> copies_;  // used under the lock of `db_`
};

}  // namespace tavolen::core::config
