// Decoding and re-encoding one frame body, beside nlohmann's own parse and
// dump of the same bytes as the baseline.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "jsonrpc/json_rpc.h"

namespace tavolen::jsonrpc {
namespace {

// A request whose params hold typical protocol content (ids, text with
// escapes and non-ASCII, numbers, flags, nested records) until the encoded
// message reaches about `size` bytes.
std::string sample_message(std::size_t size) {
  nlohmann::json items = nlohmann::json::array();
  JsonRpcRequest request{42, "turn/send", nlohmann::json::object(), {}};
  for (int i = 0; encode_message(request).size() < size; ++i) {
    items.push_back({{"id", "item-" + std::to_string(i)},
                     {"text", "Line \"" + std::to_string(i) + "\"\n caf\xC3\xA9 \xE2\x86\x92 done"},
                     {"seq", i * 7919},
                     {"score", 0.25 * i - 3.5},
                     {"done", i % 2 == 0},
                     {"meta", {{"tags", {"a", "b"}}, {"parent", nullptr}}}});
    (*request.params)["items"] = items;
  }
  return encode_message(request);
}

void BM_DecodeEncode(benchmark::State& state) {
  const std::string body = sample_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto message = decode_message(body);
    std::string encoded = encode_message(*message);
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string body = sample_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(body);
    std::string encoded = value.dump();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

constexpr std::int64_t kKiB = 1024;
BENCHMARK(BM_DecodeEncode)->Arg(kKiB)->Arg(64 * kKiB);
BENCHMARK(BM_NlohmannParseDump)->Arg(kKiB)->Arg(64 * kKiB);

}  // namespace
}  // namespace tavolen::jsonrpc
