#include "runtime/uuid_v7.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>

#include "base/crypto_library.h"
#include "base/wall_clock.h"

namespace tavolen::runtime {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// The kernel's source first: it keeps no state in the calling thread, where
// OpenSSL's generator keeps one per thread that a pool thread still alive at
// exit would never give back.
void fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == out.size()) return;
  // A kernel without getrandom: OpenSSL's generator, or no ids at all.
  const auto rest = out.subspan(filled);
  const base::CryptoApi* crypto = base::crypto_api();
  if (crypto == nullptr || crypto->rand_bytes(rest.data(), static_cast<int>(rest.size())) != 1) {
    std::abort();
  }
}

std::string UuidV7::simple() const {
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

std::string UuidV7::hyphenated() const {
  const std::string digits = simple();
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' +
         digits.substr(16, 4) + '-' + digits.substr(20);
}

UuidV7 uuid_v7_from(std::int64_t unix_ms, std::span<const std::uint8_t, 10> random) {
  const auto time = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  UuidV7 id;
  for (int i = 0; i < 6; ++i) {
    id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (40 - 8 * i));
  }
  for (std::size_t i = 0; i < 10; ++i) id.bytes[6 + i] = random[i];
  id.bytes[6] = static_cast<std::uint8_t>(0x70 | (id.bytes[6] & 0x0F));  // version 7
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));  // variant 10
  return id;
}

UuidV7 new_uuid_v7() {
  std::array<std::uint8_t, 10> random{};
  fill_secure_random(random);
  return uuid_v7_from(base::wall_clock_ms(), random);
}

}  // namespace tavolen::runtime
