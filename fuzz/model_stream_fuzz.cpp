// fuzz-library: tavolen_core_model_client
// The model-stream decoder (event-stream reader and the Anthropic event
// mapper) over any body, fed in chunks of a size taken from the first input
// byte: it gives items, and once it has finished it gives nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/model_client/anthropic_event_stream.h"
#include "core/model_client/model_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavolen::core::model_client;
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  ModelStreamDecoder decoder(std::make_unique<AnthropicEventStream>(200));
  std::vector<ModelStreamItem> items;
  while (!body.empty()) {
    const std::size_t take = std::min(chunk, body.size());
    const bool finished_before = decoder.finished();
    const std::size_t before = items.size();
    decoder.feed(body.substr(0, take), items);
    if (finished_before && items.size() != before) std::abort();
    body.remove_prefix(take);
  }
  decoder.end_of_body(items);
  return 0;
}
