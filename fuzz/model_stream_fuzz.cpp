// fuzz-library: tavolen_core_model_client
// The model-stream decoder (event-stream reader and the event mapper of the
// provider named by the first input byte: Anthropic, OpenAI or Gemini) over
// any body, fed in chunks of a size taken from the second input byte: it
// gives items, once it has finished it gives nothing more, a body that ends
// unfinished is reported, and a reading or decoding error says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/model_client/anthropic/anthropic_event_stream.h"
#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/model_stream_decoder.h"
#include "core/model_client/openai/openai_event_stream.h"

namespace {

using namespace tavolen::core::model_client;

std::unique_ptr<EventMapper> mapper_for(std::uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return std::make_unique<AnthropicEventStream>(200);
    case 1:
      return std::make_unique<OpenAiEventStream>();
    default:
      return std::make_unique<GeminiEventStream>();
  }
}

void check_errors(const std::vector<ModelStreamItem>& items, std::size_t from) {
  for (std::size_t at = from; at < items.size(); ++at) {
    if (items[at]) continue;
    const ModelError& error = items[at].error();
    // Our own faults (the stream reader's, a body that does not decode) say why.
    const bool ours =
        error.kind == ModelError::Kind::Http || error.kind == ModelError::Kind::Decode;
    if (ours && error.message.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  ModelStreamDecoder decoder(mapper_for(data[0]));
  const std::size_t chunk = std::size_t{data[1]} + 1;
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<ModelStreamItem> items;
  while (!body.empty()) {
    const std::size_t take = std::min(chunk, body.size());
    const bool finished_before = decoder.finished();
    const std::size_t before = items.size();
    decoder.feed(body.substr(0, take), items);
    if (finished_before && items.size() != before) std::abort();
    check_errors(items, before);
    body.remove_prefix(take);
  }
  const bool finished_before = decoder.finished();
  const std::size_t before = items.size();
  decoder.end_of_body(items);
  if (finished_before && items.size() != before) std::abort();
  // A body that ends unfinished is reported, never taken for a whole answer.
  if (!finished_before && items.size() == before) std::abort();
  check_errors(items, before);
  if (!decoder.finished()) std::abort();
  return 0;
}
