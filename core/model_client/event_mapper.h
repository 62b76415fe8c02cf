#pragma once

#include <vector>

#include "core/model_client/model_event.h"
#include "core/model_client/sse_parser.h"

namespace tavolen::core::model_client {

// Turns one provider's Server-Sent Events into model stream items. Each
// provider has its own; the reading of the byte stream is shared.
class EventMapper {
 public:
  virtual ~EventMapper() = default;

  // Maps one event, appending what it yields.
  virtual void on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) = 0;

  // The body ended before the stream finished.
  virtual void on_body_end(std::vector<ModelStreamItem>& out) = 0;

  // Once true, no further event is read.
  virtual bool finished() const = 0;
};

}  // namespace tavolen::core::model_client
