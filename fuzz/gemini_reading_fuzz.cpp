// fuzz-library: tavolen_core_model_client
// The Gemini stream mapping reads ordinary chunks with its quick reader and
// leaves the rest to the full reader; reading every chunk with the full
// reader alone must give the same items. The body is fed in chunks of a size
// taken from the first input byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/model_stream_decoder.h"

namespace {

using namespace tavolen::core::model_client;

std::vector<ModelStreamItem> decode(GeminiEventStream::Reading reading, std::string_view body,
                                    std::size_t chunk) {
  ModelStreamDecoder decoder(std::make_unique<GeminiEventStream>(reading));
  std::vector<ModelStreamItem> items;
  while (!body.empty()) {
    const std::size_t take = std::min(chunk, body.size());
    decoder.feed(body.substr(0, take), items);
    body.remove_prefix(take);
  }
  decoder.end_of_body(items);
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (decode(GeminiEventStream::Reading::QuickFirst, body, chunk) !=
      decode(GeminiEventStream::Reading::FullOnly, body, chunk)) {
    std::abort();
  }
  return 0;
}
