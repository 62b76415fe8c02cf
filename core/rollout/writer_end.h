#pragma once

#include <memory>
#include <variant>

#include "runtime/executor.h"
#include "runtime/oneshot.h"

namespace tavolen::core::rollout {

// Tells when a transcript's writer task has ended, so that the next writer
// of the same file starts only after the last line of the previous one is
// in. Single consumer: one party asks at a time.
class WriterEnd {
 public:
  explicit WriterEnd(runtime::OneshotReceiver<std::monostate> signal)
      : signal_(std::move(signal)) {}

  // True once the writer has ended; never blocks.
  bool ended() {
    if (!ended_ && signal_.try_recv()) ended_ = true;
    return ended_;
  }

  // Waits until the writer has ended.
  runtime::Awaitable<void> wait() {
    if (ended_) co_return;
    auto signalled = co_await signal_.recv();
    (void)signalled;  // sent or dropped, the writer is gone either way
    ended_ = true;
  }

 private:
  runtime::OneshotReceiver<std::monostate> signal_;
  bool ended_ = false;
};

}  // namespace tavolen::core::rollout
