/*
 * Passes screencast frames from the threads that push them to the painter through two slots of one
 * frame each. A push fills the waiting slot and wakes the worker, which empties it, decodes
 * without the lock, fills the ready slot and calls on_decoded_; take() empties that slot. One
 * mutex guards both slots and the counts.
 */
#include "app/panes/frame_pipeline.h"

#include <utility>

namespace tavolen::app::panes {

FramePipeline::FramePipeline(std::shared_ptr<FrameDecoder> decoder,
                             std::function<void()> on_decoded)
    : decoder_(std::move(decoder)),
      on_decoded_(std::move(on_decoded)),
      worker_([this](const std::stop_token& stop) { work(stop); }) {}

FramePipeline::~FramePipeline() {
  // The worker's wait watches this stop token, so the request wakes it even when no frame comes.
  worker_.request_stop();
  worker_.join();
}

void FramePipeline::push(EncodedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    ++counts_.received;
    if (waiting_) ++counts_.replaced_before_decode;
    waiting_ = std::move(frame);
    waiting_since_ = std::chrono::steady_clock::now();
  }
  arrived_.notify_one();
}

std::optional<DecodedFrame> FramePipeline::take() {
  std::lock_guard lock(mutex_);
  if (!ready_) return std::nullopt;
  ++counts_.taken;
  return std::exchange(ready_, std::nullopt);
}

FrameCounts FramePipeline::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void FramePipeline::work(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    EncodedFrame frame;
    std::chrono::steady_clock::time_point arrived;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, stop, [this] { return waiting_.has_value(); });
      if (!waiting_) return;  // stopped with no frame to decode
      frame = std::move(*waiting_);
      waiting_.reset();
      arrived = waiting_since_;
    }
    // Decoding runs unlocked: frames keep arriving meanwhile, and the newest
    // of them is the next one decoded.
    std::optional<DecodedFrame> decoded =
        frame.data_base64.empty() ? std::optional(DecodedFrame{}) : decoder_->decode(frame);
    {
      std::lock_guard lock(mutex_);
      if (!decoded) {
        ++counts_.undecodable;
        // An undecodable frame leaves ready_ as it was and asks for no paint.
        continue;
      }
      ++counts_.decoded;
      decoded->arrived = arrived;
      if (ready_) ++counts_.replaced_before_paint;
      ready_ = std::move(decoded);
    }
    // Called after the lock is released, so the callback may itself call take() or counts().
    on_decoded_();
  }
}

}  // namespace tavolen::app::panes
