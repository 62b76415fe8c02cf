#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "runtime/broadcast.h"

namespace tavolen::core::widget_data {

// A receiver of the store's change channel keeps this many unread series
// names before it loses the oldest.
inline constexpr std::size_t kWidgetDataChangeCapacity = 64;

// The data series that dashboard widgets show: points appended by name and
// time stamp, read newest first, and the name of every series that gained a
// point announced on the change channel. Copies share the database and the
// channel; usable from any thread.
class WidgetDataStore {
 public:
  explicit WidgetDataStore(storage::Db db);

  // At most `limit` points of the series as {"payload", "ts"}, greatest time
  // stamp first; a payload whose text is not JSON reads as null. A negative
  // limit reads every point.
  std::expected<std::vector<nlohmann::json>, Error> read(const std::string& name,
                                                         std::int64_t limit) const;

  // Appends one point, then announces the series name.
  std::expected<void, Error> write(const std::string& name, const nlohmann::json& payload,
                                   std::int64_t ts) const;

  runtime::BroadcastReceiver<std::string> subscribe() const { return changes_.subscribe(); }

 private:
  storage::Db db_;
  // Sending is safe from any thread, so a const store may announce.
  mutable runtime::BroadcastSender<std::string> changes_;
};

}  // namespace tavolen::core::widget_data
