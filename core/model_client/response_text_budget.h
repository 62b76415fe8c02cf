#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/model_client/model_error.h"
#include "core/model_client/sse_parser.h"

namespace tavolen::core::model_client {

// How much text one response may carry: its answer, reasoning, tool names
// and inputs and signatures, streamed or held by the stream, together. A real
// response (tens of thousands of tokens at most) stays far below it; a peer
// that streams on without end is stopped before the stream, or those who
// gather its text, exhaust memory.
inline constexpr std::size_t kMaxResponseTextBytes = std::size_t{16} * 1024 * 1024;

// What each piece of state a stream keeps for an unfinished part (a pending
// tool call or thinking block) counts, whatever its text: so that many empty
// parts are bounded too.
inline constexpr std::size_t kPendingPartBytes = 64;

// Counts a response's text against the bound. Each stream mapper holds one
// and ends its stream with `exceeded()` once `take` refuses.
class ResponseTextBudget {
 public:
  ResponseTextBudget() = default;
  explicit ResponseTextBudget(std::size_t limit) : limit_(limit) {}

  // Counts `bytes` more; false when the response's text is now beyond the
  // bound (and on every later call).
  bool take(std::size_t bytes) {
    taken_ = bytes > limit_ - std::min(taken_, limit_) ? limit_ + 1 : taken_ + bytes;
    return taken_ <= limit_;
  }

  // The stream's last item once the bound is passed: a fault of the stream's
  // data, reported as the event-stream reader reports its own.
  ModelError exceeded() const {
    return ModelError::http(SseError{
        SseError::Kind::Parse, "response text longer than " + std::to_string(limit_) + " bytes"}
                                .to_string());
  }

 private:
  std::size_t limit_ = kMaxResponseTextBytes;
  std::size_t taken_ = 0;
};

}  // namespace tavolen::core::model_client
