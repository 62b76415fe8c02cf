/*
 * Hashes a tool's name and its argument pairs into a fixed-length text key.
 */
#include "core/storage/cache_key.h"

#include <cinttypes>
#include <cstdio>

#include "base/siphash.h"

namespace tavolen::core::storage {

namespace {

constexpr std::uint8_t kTextEnd = 0xff;

void feed_text(base::SipHasher13& hasher, std::string_view text) {
  hasher.update(text);
  hasher.update_byte(kTextEnd);
}

}  // namespace

std::string cache_key(std::string_view tool,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
  base::SipHasher13 hasher;
  feed_text(hasher, tool);
  // Pairs are hashed in the order given, so the same pairs in another order make a different key.
  for (const auto& [name, value] : pairs) {
    feed_text(hasher, name);
    feed_text(hasher, value);
  }
  // Sixteen digits plus the NUL that snprintf writes.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hasher.finish());
  return std::string(digits, 16);
}

}  // namespace tavolen::core::storage
