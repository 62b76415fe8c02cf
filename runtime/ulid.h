#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tavolen::runtime {

// A lexicographically sortable id: 48 bits of Unix time in milliseconds
// followed by 80 random bits, written as 26 characters of Crockford's base
// 32 (digits and upper-case letters without I, L, O and U). Ids of a later
// millisecond sort after earlier ones, in bytes and in text.
struct Ulid {
  std::array<std::uint8_t, 16> bytes{};

  std::string text() const;

  friend bool operator==(const Ulid&, const Ulid&) = default;
  friend auto operator<=>(const Ulid&, const Ulid&) = default;
};

// A fresh id from the wall clock (0 before the epoch) and the same secure
// random source as the UUIDv7 ids.
Ulid new_ulid();

// The id for a given time and ten random bytes: the deterministic core of
// new_ulid.
Ulid ulid_from(std::int64_t unix_ms, std::span<const std::uint8_t, 10> random);

}  // namespace tavolen::runtime
