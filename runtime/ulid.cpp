/*
 * Builds time-ordered ids and writes them as text. new_ulid draws the clock and random bytes,
 * ulid_from packs them, and text reads the bytes as one big-endian number.
 */
#include "runtime/ulid.h"

#include "base/wall_clock.h"
#include "runtime/uuid_v7.h"

namespace tavolen::runtime {
namespace {

// In ascending ASCII order, so that text sorts as the bytes do.
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::string Ulid::text() const {
  // 128 bits in 26 five-bit groups; the first group holds only 3 bits.
  std::string out(26, '0');
  unsigned __int128 value = 0;
  for (std::uint8_t byte : bytes) value = (value << 8) | byte;
  // Fills from the last character, taking the low five bits each time.
  for (int i = 25; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kCrockford[static_cast<unsigned>(value & 0x1F)];
    value >>= 5;
  }
  return out;
}

Ulid ulid_from(std::int64_t unix_ms, std::span<const std::uint8_t, 10> random) {
  const auto time = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  Ulid id;
  // Big-endian: shifts run 40, 32, down to 0, and time bits above 48 are dropped.
  for (int i = 0; i < 6; ++i) {
    id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (40 - 8 * i));
  }
  for (std::size_t i = 0; i < 10; ++i) id.bytes[6 + i] = random[i];
  return id;
}

Ulid new_ulid() {
  std::array<std::uint8_t, 10> random{};
  fill_secure_random(random);
  return ulid_from(base::wall_clock_ms(), random);
}

}  // namespace tavolen::runtime
