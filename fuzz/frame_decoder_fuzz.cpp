// fuzz-library: tavolen_transport
// The frame reader over any byte stream, cut into chunks of a size taken from
// the first input byte: it gives bodies, a clean end or an error, and never
// a body longer than the bound it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "transport/frame_codec.h"

namespace {

using tavolen::runtime::Awaitable;

Awaitable<std::expected<std::size_t, tavolen::base::IoError>> ready(std::size_t count) {
  co_return count;
}

class ChunkedReader final : public tavolen::transport::ByteReader {
 public:
  ChunkedReader(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  Awaitable<std::expected<std::size_t, tavolen::base::IoError>> read_some(
      std::span<char> out) override {
    const std::size_t count = std::min({out.size(), chunk_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, count, out.data());
    at_ += count;
    return ready(count);
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

constexpr std::uint64_t kBound = 1 << 16;

Awaitable<void> read_every_frame(tavolen::transport::FrameReader& reader) {
  for (;;) {
    auto frame = co_await reader.read_frame();
    if (!frame) co_return;
    const auto& body = *frame;
    if (!body) co_return;
    if (body->size() > kBound) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavolen::runtime::Runtime runtime(1);
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  tavolen::transport::FrameReader reader(
      std::make_unique<ChunkedReader>(
          std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk),
      kBound);
  runtime.block_on(read_every_frame(reader));
  return 0;
}
