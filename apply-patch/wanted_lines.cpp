#include "apply-patch/wanted_lines.h"

#include <bit>
#include <cstring>

namespace tavolen::apply_patch {
namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t state, std::uint64_t word) {
  state = (state ^ word) * kMultiplier;
  return state ^ (state >> 29);
}

}  // namespace

std::uint64_t line_hash(std::string_view line) {
  std::uint64_t state = mix(0x2545F4914F6CDD1Dull, line.size());
  const char* bytes = line.data();
  std::size_t left = line.size();
  for (; left >= 8; left -= 8, bytes += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    state = mix(state, word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    state = mix(state, word);
  }
  state ^= state >> 32;
  state *= 0xD6E8FEB86659FD93ull;
  return state ^ (state >> 32);
}

WantedLines::WantedLines(std::size_t expected)
    : slots_(std::bit_ceil(2 * expected + 2), Slot{0, -1}) {
  members_.reserve(expected);
}

std::int32_t WantedLines::add(std::string_view line) {
  const std::uint64_t hash = line_hash(line);
  std::size_t slot = probe(line, hash);
  if (slots_[slot].id >= 0) return slots_[slot].id;
  if (2 * (members_.size() + 1) > slots_.size()) {
    grow();
    slot = probe(line, hash);
  }
  const auto id = static_cast<std::int32_t>(members_.size());
  members_.push_back(line);
  slots_[slot] = Slot{hash, id};
  if (line.size() >= lengths_.size()) lengths_.resize(line.size() + 1);
  lengths_[line.size()] = true;
  return id;
}

std::int32_t WantedLines::find(std::string_view line) const {
  if (line.size() >= lengths_.size() || !lengths_[line.size()]) return -1;
  return slots_[probe(line, line_hash(line))].id;
}

// The slot holding the line, or the free slot where it would go.
std::size_t WantedLines::probe(std::string_view line, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& entry = slots_[slot];
    if (entry.id < 0) return slot;
    if (entry.hash == hash && members_[static_cast<std::size_t>(entry.id)] == line) return slot;
  }
}

void WantedLines::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{0, -1});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& entry : old) {
    if (entry.id < 0) continue;
    std::size_t slot = entry.hash & mask;
    while (slots_[slot].id >= 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

}  // namespace tavolen::apply_patch
