#pragma once

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tavolen::app {

// What the page asked of the application, in the order it asked, and how
// each call ended. Kept only in automation mode: the page's bridge cannot be
// wrapped from outside, so the display tests read the page's own traffic
// (its handshake first, then the core methods it calls) from here.
// Safe from any thread; a call may be settled on another thread than the
// one that recorded it.
class CommandLog {
 public:
  // Records a call as it arrives and gives its place for settle(). Core
  // requests ("client_send_request") keep the method they name.
  std::size_t record(std::string_view command, const nlohmann::json& args);

  // Marks the call at `place` answered; a failure keeps its error text.
  // Only the first answer of a call counts.
  void settle(std::size_t place, bool ok, const nlohmann::json& value);

  // Every call so far: {"cmd", "method"?, "state": "pending" | "ok" |
  // "error", "error"?}.
  nlohmann::json entries() const;

 private:
  mutable std::mutex mutex_;
  nlohmann::json entries_ = nlohmann::json::array();
};

}  // namespace tavolen::app
