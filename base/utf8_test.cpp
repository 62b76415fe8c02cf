#include "base/utf8.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "base/white_space.h"

namespace tavolen::base {
namespace {

// The definition itself: one well-formed sequence after another.
bool bytewise_valid(std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

// The word-at-a-time check must agree with the byte-wise one wherever the
// first ill-formed byte falls relative to a word boundary.
TEST(Utf8, TheWordAtATimeCheckAgreesWithTheBytewiseOne) {
  std::mt19937 random(7);
  const std::string chunks[] = {
      "a",    "abcdefgh", "\xC3\xA9",     "\xE2\x82\xAC",     "\xF0\x9F\x98\x80",
      "\x80", "\xC3",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"};
  int invalid = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      // Mostly ASCII, so that whole words are skipped.
      const std::size_t pick = random() % 3 != 0 ? random() % 2 : random() % std::size(chunks);
      bytes += chunks[pick];
    }
    const bool expected = bytewise_valid(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), expected) << ::testing::PrintToString(bytes);
    if (!expected) ++invalid;
  }
  EXPECT_GT(invalid, 500);
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string_view bytes;
    std::string_view text;
    bool valid;
  } cases[] = {
      {"plain/path", "plain/path", true},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
       true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      // A truncated three-byte sequence is one replacement, not two.
      {"\xE2\x9C"
       "x",
       "\xEF\xBF\xBD"
       "x",
       false},
      // Overlong encodings and surrogates are ill-formed at their first byte pair.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"end\xF0\x9F\x98", "end\xEF\xBF\xBD", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, CountsScalarValuesAndEachIllFormedSubpartOnce) {
  const struct {
    std::string_view bytes;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", 8},
      {"a\xFF"
       "b",
       3},
      {"\xE2\x9C"
       "x",
       2},
      {"\xED\xA0\x80", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_scalar_count(c.bytes), c.count) << c.bytes;
}

// A text longer than 32 bits can count, over a mapping the system does not
// back with memory until a page is written: only its ends are touched.
class SparseText {
 public:
  explicit SparseText(std::size_t size) : size_(size) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) data_ = static_cast<char*>(mapped);
  }
  SparseText(const SparseText&) = delete;
  SparseText& operator=(const SparseText&) = delete;
  ~SparseText() {
    if (data_) ::munmap(data_, size_);
  }
  bool mapped() const { return data_ != nullptr; }
  void put(std::size_t offset, std::string_view bytes) {
    std::memcpy(data_ + offset, bytes.data(), bytes.size());
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_;
};

// Offsets and lengths past 4 GiB must not wrap: a 32-bit length would make
// the decoder look at the wrong bytes (or none).
TEST(Utf8, DecodesAtOffsetsPastThirtyTwoBits) {
  constexpr std::size_t kPast = (std::size_t{1} << 32) + 3;
  SparseText text(kPast + 8);
  if (!text.mapped()) GTEST_SKIP() << "no address space for a sparse mapping of 4 GiB";
  text.put(0, "xy");
  text.put(kPast, "\xC3\xA9 \xE2\x80\x83\xFF");

  const std::string_view bytes = text.view();
  const Utf8Step acute = utf8_decode_at(bytes, kPast);
  EXPECT_EQ(acute.code_point, 0xE9);
  EXPECT_EQ(acute.length, 2u);
  const Utf8Step bad = utf8_decode_at(bytes, kPast + 6);
  EXPECT_LT(bad.code_point, 0);
  EXPECT_EQ(bad.length, 1u);

  // The text ends in "é", a space and an em space (U+2003): trimming reads
  // only the end and keeps everything up to the "é".
  const std::string_view ending = bytes.substr(0, kPast + 6);
  const Utf8Step last = utf8_decode_last(ending);
  EXPECT_EQ(last.code_point, 0x2003);
  EXPECT_EQ(last.length, 3u);
  EXPECT_EQ(trim_trailing_white_space(ending).size(), kPast + 2);
  EXPECT_EQ(trim_leading_white_space(ending).size(), ending.size());
}

TEST(Utf8, DecodesOneSequenceOrOneIllFormedSubpart) {
  const struct {
    std::string_view bytes;
    std::int32_t code_point;  // negative: ill-formed
    std::size_t length;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xE2\x9C"
       "x",
       -1, 2},
      {"\xFF", -1, 1},
  };
  for (const auto& c : cases) {
    const Utf8Step step = utf8_decode_at(c.bytes, 0);
    EXPECT_EQ(step.code_point < 0 ? -1 : step.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(step.length, c.length) << c.bytes;
  }
}

TEST(Utf8, AppendsEachLengthOfEncodingAndDecodesBack) {
  const struct {
    char32_t code_point;
    std::string_view bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {U'\u00E9', "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'\u20AC', "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << static_cast<std::uint32_t>(c.code_point);
    const Utf8Step step = utf8_decode_at(out, 1);
    EXPECT_EQ(step.code_point, static_cast<std::int32_t>(c.code_point));
    EXPECT_EQ(step.length, c.bytes.size());
  }
}

}  // namespace
}  // namespace tavolen::base
