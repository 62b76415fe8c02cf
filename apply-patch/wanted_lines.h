#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavolen::apply_patch {

// A small set of distinct lines, each with a dense id, that any other line can
// be looked up in cheaply: lines of a length no member has are rejected before
// they are hashed, and most others by a bit filter small enough to stay in
// the processor's nearest cache. The set keeps views, so the lines must
// outlive it.
class WantedLines {
 public:
  // Room for `expected` members without growing.
  explicit WantedLines(std::size_t expected);

  // The line's id, adding it when new.
  std::int32_t add(std::string_view line);

  // The line's id, or -1 when it is not a member.
  std::int32_t find(std::string_view line) const;

  std::size_t size() const { return members_.size(); }

 private:
  struct Slot {
    std::uint64_t hash;
    std::int32_t id;  // -1 when the slot is free
  };

  std::size_t probe(std::string_view line, std::uint64_t hash) const;
  void grow();

  std::vector<std::string_view> members_;
  std::vector<Slot> slots_;
  std::vector<bool> lengths_;
  std::vector<std::uint64_t> filter_;
};

// A fast 64-bit hash of a line's bytes. Users confirm every hit by comparing
// the bytes, so a collision costs time, never a wrong answer.
std::uint64_t line_hash(std::string_view line);

}  // namespace tavolen::apply_patch
