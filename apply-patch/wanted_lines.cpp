/*
 * Keeps a set of distinct lines, numbers them from zero in the order they were added, and finds a
 * line's number again. Lookups pass through cheaper tests first: a table of lengths in use, then a
 * bit filter over the hash, and only then the open-addressed slots. Adding updates all three,
 * since a line absent from either early test would never be found.
 */
#include "apply-patch/wanted_lines.h"

#include <bit>
#include <cstring>

namespace tavolen::apply_patch {
namespace {

constexpr std::uint64_t kSeed = 0x2545F4914F6CDD1Dull;
constexpr std::uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kOdd2 = 0xD6E8FEB86659FD93ull;
// 2^16 filter bits: 8 KiB.
constexpr unsigned kFilterBits = 16;

// The full product of two words folded to one: cheap, and every input bit
// reaches every output bit.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Copying allows any alignment; the word has the machine's byte order.
std::uint64_t load64(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t load32(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::size_t filter_bit(std::uint64_t hash) { return hash >> (64 - kFilterBits); }

}  // namespace

// Sixteen bytes per multiplication; the last one to sixteen bytes are read
// as two words that may overlap.
std::uint64_t line_hash(std::string_view line) {
  const char* bytes = line.data();
  std::size_t left = line.size();
  // The length enters the hash because short inputs can load the same words: "a" and "aa" both
  // give three equal bytes below.
  std::uint64_t state = kSeed ^ line.size();
  // Stops with 16 or fewer left, so 40 bytes take two rounds and leave 8.
  for (; left > 16; left -= 16, bytes += 16)
    state = fold_multiply(load64(bytes) ^ kOdd1, load64(bytes + 8) ^ state);
  std::uint64_t a = 0, b = 0;
  if (left >= 8) {
    a = load64(bytes);
    // For 11 bytes the words start at 0 and 3 and share five bytes.
    b = load64(bytes + left - 8);
  } else if (left >= 4) {
    a = load32(bytes);
    b = load32(bytes + left - 4);
  } else if (left > 0) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    a = (std::uint64_t{byte(0)} << 16) | (std::uint64_t{byte(left / 2)} << 8) | byte(left - 1);
  }
  return fold_multiply(kOdd2 ^ line.size(), fold_multiply(a ^ kOdd1, b ^ state));
}

// Slots are a power of two for masking: 3 expected lines give 8 slots, and 0 give 2.
WantedLines::WantedLines(std::size_t expected)
    : slots_(std::bit_ceil(2 * expected + 2), Slot{0, -1}), filter_((1u << kFilterBits) / 64) {
  members_.reserve(expected);
}

std::int32_t WantedLines::add(std::string_view line) {
  const std::uint64_t hash = line_hash(line);
  std::size_t slot = probe(line, hash);
  if (slots_[slot].id >= 0) return slots_[slot].id;
  // At most half the slots are ever filled, so a probe always meets a free one and ends.
  if (2 * (members_.size() + 1) > slots_.size()) {
    grow();
    // Growing changes the mask, so the slot found earlier no longer applies.
    slot = probe(line, hash);
  }
  const auto id = static_cast<std::int32_t>(members_.size());
  members_.push_back(line);
  slots_[slot] = Slot{hash, id};
  if (line.size() >= lengths_.size()) lengths_.resize(line.size() + 1);
  lengths_[line.size()] = true;
  filter_[filter_bit(hash) / 64] |= std::uint64_t{1} << (filter_bit(hash) % 64);
  return id;
}

std::int32_t WantedLines::find(std::string_view line) const {
  if (line.size() >= lengths_.size() || !lengths_[line.size()]) return -1;
  const std::uint64_t hash = line_hash(line);
  // A set bit may come from another line; the probe below settles it, and a free slot's id is -1.
  if ((filter_[filter_bit(hash) / 64] >> (filter_bit(hash) % 64) & 1) == 0) return -1;
  return slots_[probe(line, hash)].id;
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
    // Members are distinct, so the stored hash suffices and no lines are compared.
    std::size_t slot = entry.hash & mask;
    while (slots_[slot].id >= 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

}  // namespace tavolen::apply_patch
