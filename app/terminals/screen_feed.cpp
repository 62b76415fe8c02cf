#include "app/terminals/screen_feed.h"

#include <system_error>
#include <thread>
#include <utility>

namespace tavolen::app::terminals {

std::expected<std::shared_ptr<ScreenFeed>, base::Error> ScreenFeed::start(int rows, int cols) {
  auto feed = std::make_shared<ScreenFeed>(rows, cols);
  try {
    std::thread([feed] { feed->run(); }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(base::Error::internal(error.what()));
  }
  return feed;
}

void ScreenFeed::push(std::string_view bytes) {
  if (bytes.empty()) return;
  std::unique_lock lock(queue_mutex_);
  queue_changed_.wait(lock, [&] { return queued_.size() < kMostPendingOutput || finished_; });
  const bool was_short = queued_.size() < kFeedBatch;
  queued_.append(bytes);
  // The thread waits only for a batch to fill.
  if (was_short && queued_.size() >= kFeedBatch) queue_changed_.notify_all();
}

void ScreenFeed::finish() {
  std::lock_guard lock(queue_mutex_);
  finished_ = true;
  queue_changed_.notify_all();
}

ScreenReading ScreenFeed::read() {
  std::lock_guard lock(model_mutex_);
  catch_up();
  return ScreenReading{model_.render(), model_.cursor()};
}

void ScreenFeed::resize(int rows, int cols) {
  std::lock_guard lock(model_mutex_);
  catch_up();
  model_.resize(rows, cols);
}

void ScreenFeed::catch_up() {
  {
    std::lock_guard lock(queue_mutex_);
    if (queued_.empty()) return;
    std::swap(batch_, queued_);
    // Room again for a reader waiting to queue.
    queue_changed_.notify_all();
  }
  model_.feed(batch_);
  batch_.clear();
}

void ScreenFeed::run() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return finished_ || queued_.size() >= kFeedBatch; });
      if (queued_.empty()) return;  // finished, and everything fed
    }
    // The model first, then the queue inside catch_up: a read that takes
    // the model meanwhile feeds the queue itself, in order.
    std::lock_guard lock(model_mutex_);
    catch_up();
  }
}

}  // namespace tavolen::app::terminals
