#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/model_client/event_mapper.h"
#include "core/model_client/sse_parser.h"

namespace tavolen::core::model_client {

// Reads a streamed response body: bytes in, model stream items out. A fault
// of the event-stream reader ends the stream with one Http error carrying the
// reader's description; nothing is read after the stream finished.
class ModelStreamDecoder {
 public:
  explicit ModelStreamDecoder(std::unique_ptr<EventMapper> mapper) : mapper_(std::move(mapper)) {}

  // Takes the next chunk of the body.
  void feed(std::string_view bytes, std::vector<ModelStreamItem>& out);

  // The body ended normally.
  void end_of_body(std::vector<ModelStreamItem>& out);

  // Reading the body failed with the HTTP layer's text.
  void transport_error(std::string_view text, std::vector<ModelStreamItem>& out);

  bool finished() const { return finished_; }

 private:
  void fail(const SseError& error, std::vector<ModelStreamItem>& out);

  SseParser parser_;
  std::unique_ptr<EventMapper> mapper_;
  bool finished_ = false;
};

}  // namespace tavolen::core::model_client
