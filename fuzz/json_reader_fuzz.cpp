// fuzz-library: tavolen_jsonrpc
// The strict JSON reader and the JSON-RPC envelope reading over it: any bytes
// give a value or an error, never a crash, and an accepted text reads again
// to the same value once written back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavolen::jsonrpc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = read_json(text);
  if (parsed) {
    for (const DuplicateMember& duplicate : parsed->duplicates) {
      if (!parsed->has_duplicate(nlohmann::json::json_pointer(), duplicate.name) &&
          duplicate.object == DuplicatePlace::kNoPlace) {
        std::abort();  // a duplicate of the document's object must be found there
      }
    }
    auto again = read_json(parsed->value.dump());
    if (!again || again->value != parsed->value) std::abort();
  }
  (void)decode_message(text);
  return 0;
}
