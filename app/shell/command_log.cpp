/*
 * Keeps the calls in one JSON array, where a call's index is the handle that record returns and
 * settle takes. Entries are only appended, so an index stays valid.
 */
#include "app/shell/command_log.h"

#include <string>

namespace tavolen::app {

std::size_t CommandLog::record(std::string_view command, const nlohmann::json& args) {
  nlohmann::json entry{{"cmd", std::string(command)}, {"state", "pending"}};
  if (command == "client_send_request" && args.is_object()) {
    const auto method = args.find("method");
    if (method != args.end() && method->is_string()) entry["method"] = *method;
  }
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  // Read under the same lock as the append, so no other thread's entry can come between.
  return entries_.size() - 1;
}

void CommandLog::settle(std::size_t place, bool ok, const nlohmann::json& value) {
  std::lock_guard lock(mutex_);
  if (place >= entries_.size()) return;
  auto& entry = entries_[place];
  if (entry["state"] != "pending") return;
  entry["state"] = ok ? "ok" : "error";
  if (!ok) entry["error"] = value;
}

nlohmann::json CommandLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace tavolen::app
