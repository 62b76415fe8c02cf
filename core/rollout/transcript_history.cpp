/*
 * Keeps a transcript's items in memory and tracks whether they still match the file. A writer
 * calls begin_writing, then append for each line, then end_writing, and still_describes can be
 * true only after a run whose final stamp fits. Once usable_ is false, nothing here sets it back.
 */
#include "core/rollout/transcript_history.h"

#include <utility>

namespace tavolen::core::rollout {

TranscriptHistory::TranscriptHistory(SessionMeta meta, std::vector<RolloutItem> items)
    : meta_(std::move(meta)) {
  items_.reserve(items.size());
  for (RolloutItem& item : items) {
    if (!std::holds_alternative<RolloutItem::ModelRequest>(item.value)) {
      items_.push_back(std::move(item));
    }
  }
}

RolloutContents TranscriptHistory::snapshot() const {
  std::lock_guard hold(mutex_);
  return RolloutContents{meta_, items_};
}

void TranscriptHistory::begin_writing(const TranscriptStamp& stamp) {
  std::lock_guard hold(mutex_);
  writing_ = stamp;
  settled_.reset();
}

void TranscriptHistory::append(RolloutItem item, std::size_t bytes) {
  std::lock_guard hold(mutex_);
  // Model requests count towards the size although they are not kept: a run begun at 500 bytes
  // with lines of 120 and 80 must end at 700.
  if (writing_) writing_->size += static_cast<off_t>(bytes);
  if (!std::holds_alternative<RolloutItem::ModelRequest>(item.value)) {
    items_.push_back(std::move(item));
  }
}

void TranscriptHistory::end_writing(const std::optional<TranscriptStamp>& stamp) {
  std::lock_guard hold(mutex_);
  // The file must be the one written, grown by exactly what was written:
  // anything else means another hand changed it meanwhile.
  const bool as_written = writing_ && stamp && stamp->device == writing_->device &&
                          stamp->inode == writing_->inode && stamp->size == writing_->size;
  if (as_written) {
    // The closing stamp is stored rather than writing_, in which only the size was kept up to
    // date.
    settled_ = stamp;
  } else {
    usable_ = false;
  }
  writing_.reset();
}

void TranscriptHistory::write_failed() {
  std::lock_guard hold(mutex_);
  usable_ = false;
}

void TranscriptHistory::forget() {
  std::lock_guard hold(mutex_);
  usable_ = false;
}

bool TranscriptHistory::still_describes(const TranscriptStamp& stamp) const {
  std::lock_guard hold(mutex_);
  return usable_ && !writing_ && settled_ && *settled_ == stamp;
}

}  // namespace tavolen::core::rollout
