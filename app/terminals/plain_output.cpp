/*
 * Finds stretches of simple output, and the point in one from which its last lines can be shown.
 * Both run searches share one template and differ only in the byte test they pass; long printable
 * text is skipped a 64-bit word at a time.
 */
#include "app/terminals/plain_output.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/terminals/byte_words.h"

namespace tavolen::app::terminals {

namespace {

bool is_printable(char byte) { return byte >= 0x20 && byte < 0x7f; }

constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7f; ++byte) plain[byte] = true;
  for (const char control : {'\t', '\b', '\r', '\n'})
    plain[static_cast<unsigned char>(control)] = true;
  return plain;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
bool is_plain(char byte) { return kPlain[static_cast<unsigned char>(byte)]; }

// Where the run of bytes that `keeps` keeps, from `at`, ends; every
// printable ASCII byte must be one of them.
template <typename Keeps>
std::size_t end_of_run(std::string_view bytes, std::size_t at, Keeps keeps) {
  for (;;) {
    while (at + sizeof(std::uint64_t) <= bytes.size() &&
           all_printable_ascii(word_at(bytes.data() + at))) {
      at += sizeof(std::uint64_t);
    }
    // A word that fails the test may still begin with kept bytes, so one byte is checked alone and
    // the word step is tried again from the next.
    if (at >= bytes.size() || !keeps(bytes[at])) return at;
    ++at;
  }
}

template <typename Keeps>
ByteRange find_run(std::string_view bytes, std::size_t from, std::size_t shortest, Keeps keeps) {
  std::size_t at = from;
  while (at < bytes.size()) {
    while (at < bytes.size() && !keeps(bytes[at])) ++at;
    const std::size_t begin = at;
    at = end_of_run(bytes, at, keeps);
    // The first condition keeps an empty range at the end from passing as a run when `shortest` is
    // 0.
    if (at > begin && at - begin >= shortest) return {begin, at};
  }
  return {bytes.size(), bytes.size()};
}

}  // namespace

ByteRange find_plain_run(std::string_view bytes, std::size_t from, std::size_t shortest) {
  return find_run(bytes, from, shortest, is_plain);
}

ByteRange find_printable_run(std::string_view bytes, std::size_t from, std::size_t shortest) {
  return find_run(bytes, from, shortest, is_printable);
}

std::size_t start_of_last_lines(std::string_view run, std::size_t from, std::size_t lines) {
  std::size_t line_feeds = 0;
  int printed = 0;
  // Walking back, `at` is the position after run[at - 1].
  for (std::size_t at = run.size(); at > from; --at) {
    const char byte = run[at - 1];
    if (byte == '\n') {
      // Tested before this line feed is counted, so `line_feeds` holds only those after `at`. For
      // "a\r\nb\r\nc\r\nd\r\n" and 2 lines, the feeds after d and c are counted, and the one after
      // b returns 6.
      if (line_feeds >= lines && printed >= 2 && at >= 2 && run[at - 2] == '\r') return at;
      ++line_feeds;
    } else if (is_printable(byte)) {
      printed = std::min(printed + 1, 2);
    }
  }
  return std::string_view::npos;
}

}  // namespace tavolen::app::terminals
