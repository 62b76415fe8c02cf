#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tavolen::runtime {

// A time-ordered UUID (version 7): 48 bits of Unix time in milliseconds,
// the version nibble 7, 12 random bits, the variant bits 10 and 62 more
// random bits. Ids made in a later millisecond compare greater, in bytes
// and in their hexadecimal text.
struct UuidV7 {
  std::array<std::uint8_t, 16> bytes{};

  // The 32 lowercase hexadecimal digits, without hyphens.
  std::string simple() const;
  // The canonical 8-4-4-4-12 form, lowercase.
  std::string hyphenated() const;

  friend bool operator==(const UuidV7&, const UuidV7&) = default;
  friend auto operator<=>(const UuidV7&, const UuidV7&) = default;
};

// Fills `out` from the system's secure random source (OpenSSL, else the
// kernel's getrandom).
void fill_secure_random(std::span<std::uint8_t> out);

// A fresh id from the wall clock (0 before the epoch) and the system's
// secure random source.
UuidV7 new_uuid_v7();

// The id for a given time and ten random bytes (only 74 of their bits are
// used): the deterministic core of new_uuid_v7.
UuidV7 uuid_v7_from(std::int64_t unix_ms, std::span<const std::uint8_t, 10> random);

}  // namespace tavolen::runtime
