#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/terminals/screen_model.h"
#include "base/error.h"

namespace tavolen::app::terminals {

// What screen mode reads of a terminal: the screen in use as text, and
// where its cursor is.
struct ScreenReading {
  std::string text;
  ScreenCursor cursor;
};

// The most output bytes that may wait for the screen model; the terminal's
// reader waits for the model beyond that, so memory stays bounded.
inline constexpr std::size_t kMostPendingOutput = std::size_t{1} << 20;
// How much output waits before the feeding thread takes it up unasked. In
// batches this big, plain output that scrolls away is mostly left out (see
// `ScreenModel::feed`) instead of parsed; a read or a resize takes up what
// waits at once, so none of it is ever missing from what they see.
inline constexpr std::size_t kFeedBatch = std::size_t{64} << 10;
static_assert(kFeedBatch < kMostPendingOutput);

// A terminal's screen model, fed by a thread of its own in batches of
// `kFeedBatch` or more: the terminal's reader only queues each read, so how
// fast output flows to the page is bounded by the pseudo-terminal, not by
// the emulator. Every read
// and resize first brings the model up to date with all output queued
// before it, so what it shows is never behind what was read; bytes reach
// the model in the order they were queued. Lock order: the model, then the
// queue.
class ScreenFeed : public std::enable_shared_from_this<ScreenFeed> {
 public:
  // Starts the feeding thread; it ends after `finish`.
  static std::expected<std::shared_ptr<ScreenFeed>, base::Error> start(int rows, int cols);
  ScreenFeed(int rows, int cols) : model_(rows, cols) {}
  ScreenFeed(const ScreenFeed&) = delete;
  ScreenFeed& operator=(const ScreenFeed&) = delete;

  // Queues output after what was queued before; waits while
  // `kMostPendingOutput` bytes are queued already.
  void push(std::string_view bytes);
  // No more output comes: the thread feeds what is queued and ends.
  void finish();

  // The screen in use and its cursor, with every byte queued so far.
  ScreenReading read();
  // Resizes the model after feeding what is queued.
  void resize(int rows, int cols);

 private:
  void run();
  // Feeds everything queued; the model's lock is held.
  void catch_up();

  std::mutex model_mutex_;
  ScreenModel model_;
  // The bytes being fed, reused between batches; the model's lock guards it.
  std::string batch_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::string queued_;
  bool finished_ = false;
};

}  // namespace tavolen::app::terminals
