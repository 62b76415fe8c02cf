#include "core/config/setting_copies.h"

#include "base/try.h"
#include "core/storage/app_state.h"

namespace tavolen::core::config {

std::expected<std::optional<std::string>, Error> SettingCopies::read(sqlite3* connection,
                                                                     std::string_view key) {
  // The stamp is read before the row: a commit landing in between leaves a
  // row newer than its stamp, which only drops the copy sooner.
  const auto stamp = storage::read_change_stamp(connection);
  if (!stamp) {
    forget();
    return storage::select_app_state(connection, key);
  }
  if (stamp != stamp_) {
    texts_.clear();
    stamp_ = stamp;
  }
  if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
  auto text = TRY(storage::select_app_state(connection, key));
  if (texts_.size() >= kMaxCopies) texts_.clear();
  texts_.emplace(std::string(key), text);
  return text;
}

void SettingCopies::forget() {
  texts_.clear();
  stamp_.reset();
}

}  // namespace tavolen::core::config
