// fuzz-library: tavolen_jsonrpc
// The strict JSON reader and the JSON-RPC envelope reading over it: any bytes
// give a value or an error, never a crash, and an accepted text reads again
// to the same value once written back out. Checking the text, or reading it
// with a member skipped, gives the same verdict and error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/json_skipping.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavolen::jsonrpc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = read_json(text);
  // Checking, and reading with a member skipped, give the reader's verdict.
  auto checked = check_json(text);
  if (checked.has_value() != parsed.has_value()) std::abort();
  if (!parsed && checked.error().to_string() != parsed.error().to_string()) std::abort();
  static constexpr std::string_view kSkipped[] = {"a"};
  auto skipping = read_json_skipping(text, kSkipped);
  if (skipping.has_value() != parsed.has_value()) std::abort();
  if (!parsed && skipping.error().to_string() != parsed.error().to_string()) std::abort();
  if (parsed && parsed->value.is_object() && parsed->value.contains("a") &&
      !skipping->value["a"].is_null()) {
    std::abort();
  }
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
