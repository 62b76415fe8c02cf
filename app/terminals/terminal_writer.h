#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace tavolen::app::terminals {

// What a terminal's writer answers once this much typed input waits for a
// program that stopped reading.
inline constexpr std::size_t kMostQueuedInput = std::size_t{1} << 20;
inline constexpr std::string_view kInputNotRead =
    "the terminal is not reading its input; wait for its program or close it";

// The typed input of one terminal, written to its master by a thread of its
// own: a program that stops reading its input blocks only that thread, never
// the caller (the page's main thread, the panes' serial queue) nor the other
// terminals. Owns its descriptor (a duplicate of the master), which its
// thread closes when it ends.
class TerminalWriter : public std::enable_shared_from_this<TerminalWriter> {
 public:
  // Starts the thread; on failure the descriptor is closed.
  static std::expected<std::shared_ptr<TerminalWriter>, base::Error> start(base::FileDescriptor fd);
  explicit TerminalWriter(base::FileDescriptor fd) : fd_(std::move(fd)) {}
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  // Queues the bytes after those queued before. Fails with the error of an
  // earlier write that failed (the terminal takes no more input then), or
  // when the queue already holds `kMostQueuedInput` bytes.
  std::expected<void, base::Error> write(std::string_view bytes);
  // Drops what is still queued; the thread ends once a write in progress
  // returns, closing the descriptor.
  void stop();

 private:
  void run();

  base::FileDescriptor fd_;  // written and closed by the thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string queued_;
  bool stopped_ = false;
  std::optional<base::Error> failure_;
};

}  // namespace tavolen::app::terminals
