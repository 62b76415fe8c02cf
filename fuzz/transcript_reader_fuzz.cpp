// fuzz-library: tavolen_core_rollout
// The transcript reader (JSON lines: a meta header and items) over any text:
// it never yields more records than the text has lines, an error says why,
// and what it reads, written back out line by line, reads again the same;
// leaving the model requests out changes nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_line_writer.h"
#include "core/rollout/transcript_read.h"

namespace {

using namespace tavolen::core::rollout;

std::string written_back(const RolloutContents& contents) {
  std::string text = encode_rollout_line(RolloutLine{contents.meta});
  text.push_back('\n');
  for (const RolloutItem& item : contents.items) {
    encode_rollout_line(RolloutLine{item}, text);
    text.push_back('\n');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto contents = parse_rollout_text(text);
  // Without the model requests, the same lines read (the requests aside).
  auto without_requests =
      parse_rollout_text(text, "transcript", std::nullopt, ModelRequests::kLeftOut);
  if (without_requests.has_value() != contents.has_value()) std::abort();
  if (!contents) {
    if (contents.error().message.empty() || !contents.error().code) std::abort();
    return 0;
  }
  std::vector<RolloutItem> kept = contents->items;
  std::erase_if(kept, [](const RolloutItem& item) {
    return std::holds_alternative<RolloutItem::ModelRequest>(item.value);
  });
  if (without_requests->items != kept || without_requests->meta != contents->meta ||
      without_requests->torn_tail_at != contents->torn_tail_at) {
    std::abort();
  }
  // The header and every item each stand on a line of their own.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (contents->items.size() + 1 > lines) std::abort();
  // Written back whole, nothing is torn and every item reads again.
  auto again = parse_rollout_text(written_back(*contents));
  if (!again || again->torn_tail_at || again->meta != contents->meta ||
      again->items != contents->items) {
    std::abort();
  }
  return 0;
}
