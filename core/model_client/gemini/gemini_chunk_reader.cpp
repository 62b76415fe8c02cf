#include "core/model_client/gemini/gemini_chunk_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model_client/padded_buffer.h"

namespace tavolen::core::model_client {

namespace {

// Values nested deeper than this are left to the full reader, which knows
// the limit (far above any chunk's nesting).
constexpr int kGeminiQuickMaxDepth = 32;

// Numbers longer than this (digits of the whole and fractional parts) are
// left to the full reader: what it makes of an integer beyond 64 bits is its
// own affair, and shorter ones are plain integers or doubles to every reader.
constexpr std::size_t kGeminiQuickMaxDigits = 19;

// Exponents of at most this many digits keep a short number far inside the
// range of a double.
constexpr std::size_t kGeminiQuickMaxExponentDigits = 2;

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the plain run of a string that starts at `at` ends: at the first
// quote, backslash or control character before `end`. `stop` is its
// position (`end` or beyond when there is none), `quote` whether it is the
// closing quote, known from the search itself so that the byte need not be
// read again.
struct StringStop {
  const char* stop;
  bool quote;
};

inline StringStop next_string_stop(const char* at, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time. A byte is a control character when the unsigned
  // minimum of it and 0x1F is the byte itself. The padding after the text
  // makes the read past its end sound; what is found there does not count.
  static_assert(PaddedBuffer::kPadding >= 16);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; at < end; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i is_quote = _mm_cmpeq_epi8(block, quote);
    const __m128i stops = _mm_or_si128(_mm_or_si128(is_quote, _mm_cmpeq_epi8(block, backslash)),
                                       _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (found != 0) {
      const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(is_quote));
      return {at + __builtin_ctz(found), (quotes & found & -found) != 0};
    }
  }
  return {end, false};
#else
  for (; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte == '"' || byte == '\\' || byte < 0x20) return {at, byte == '"'};
  }
  return {end, false};
#endif
}

}  // namespace

// One pass over the text, byte by byte, that checks it as the full reader
// does (grammar, escapes, control characters) while taking what the mapping
// reads. The text's UTF-8 has been checked before. Each reader below takes the position of the
// first byte of its value and answers the position after it, or null to decline the chunk (the
// positions are passed along rather than kept in a member, so they stay in registers). A name the
// mapping reads that comes twice declines (the full reader keeps the later).
struct GeminiChunkReader::State {
  GeminiChunk chunk;
  // The unescaped text of strings that held escapes. Its capacity covers the
  // whole data (unescaping never lengthens text), so views into it stay
  // valid while the chunk is read.
  std::string unescaped;
  const char* end = nullptr;

  bool read(std::string_view data) {
    chunk.parts.clear();
    chunk.finish_reason.reset();
    chunk.has_usage = false;
    unescaped.clear();
    if (unescaped.capacity() < data.size()) unescaped.reserve(data.size());
    const char* const first = data.data();
    end = first + data.size();
    bool saw_candidates = false;
    const char* at = object(skip_space(first), [&](std::string_view name, const char* p) {
      if (name == "candidates") {
        return std::exchange(saw_candidates, true) ? nullptr : read_candidates(p);
      }
      if (name == "usageMetadata") {
        return std::exchange(chunk.has_usage, true) ? nullptr : read_usage(p);
      }
      return name == "promptFeedback" ? nullptr : value(p, 1);
    });
    // Nothing but white space may follow the value.
    return at && skip_space(at) == end;
  }

  [[gnu::always_inline]] const char* skip_space(const char* at) const {
    while (at < end && is_json_space(*at)) ++at;
    return at;
  }

  // Reads an object, handing each member's name and the position of its
  // value to `member`. Names with escapes decline: compared as they stand
  // they could differ from what the full reader compares.
  template <typename Member>
  [[gnu::always_inline]] const char* object(const char* at, Member&& member) {
    if (at == end || *at != '{') return nullptr;
    at = skip_space(at + 1);
    if (at < end && *at == '}') return at + 1;
    for (;;) {
      std::string_view name;
      bool escaped = false;
      at = string(at, name, escaped);
      if (!at || escaped) return nullptr;
      at = skip_space(at);
      if (at == end || *at != ':') return nullptr;
      at = member(name, skip_space(at + 1));
      if (!at) return nullptr;
      at = skip_space(at);
      if (at == end) return nullptr;
      if (*at == '}') return at + 1;
      if (*at != ',') return nullptr;
      at = skip_space(at + 1);
    }
  }

  // Reads an array, handing the position of each element to `element`.
  template <typename Element>
  [[gnu::always_inline]] const char* array(const char* at, Element&& element) {
    if (at == end || *at != '[') return nullptr;
    at = skip_space(at + 1);
    if (at < end && *at == ']') return at + 1;
    for (;;) {
      at = element(at);
      if (!at) return nullptr;
      at = skip_space(at);
      if (at == end) return nullptr;
      if (*at == ']') return at + 1;
      if (*at != ',') return nullptr;
      at = skip_space(at + 1);
    }
  }

  // Reads a string: its text is a view of the data when it held no escape,
  // else of its unescaped copy. The plain string, nearly every one, is read
  // here; the first escape hands the rest to escaped_string.
  [[gnu::always_inline]] const char* string(const char* at, std::string_view& text, bool& escaped) {
    if (at == end || *at != '"') return nullptr;
    const char* const start = at + 1;
    const StringStop found = next_string_stop(start, end);
    if (found.stop >= end) return nullptr;
    if (!found.quote) {
      escaped = true;
      return escaped_string(start, found.stop, text);
    }
    text = std::string_view(start, static_cast<std::size_t>(found.stop - start));
    return found.stop + 1;  // past the closing quote
  }

  // The rest of a string from its first stop that is not its closing quote.
  const char* escaped_string(const char* start, const char* at, std::string_view& text) {
    const std::size_t copy_start = unescaped.size();
    const char* run = start;  // the start of the text not yet copied
    for (;;) {
      if (*at != '\\') return nullptr;  // a control character
      unescaped.append(run, at);
      at = escape(at);
      if (!at) return nullptr;
      run = at;
      const StringStop found = next_string_stop(at, end);
      if (found.stop >= end) return nullptr;
      at = found.stop;
      if (found.quote) break;
    }
    unescaped.append(run, at);
    text = std::string_view(unescaped).substr(copy_start);
    return at + 1;  // past the closing quote
  }

  // Takes the escape at `at` (its backslash) into the unescaped text. A \u
  // escape of a surrogate declines: how a pair is joined, or a lone one
  // refused, is the full reader's to say.
  const char* escape(const char* at) {
    if (end - at < 2) return nullptr;
    const char kind = at[1];
    at += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        unescaped.push_back(kind);
        return at;
      case 'b':
        unescaped.push_back('\b');
        return at;
      case 'f':
        unescaped.push_back('\f');
        return at;
      case 'n':
        unescaped.push_back('\n');
        return at;
      case 'r':
        unescaped.push_back('\r');
        return at;
      case 't':
        unescaped.push_back('\t');
        return at;
      case 'u':
        break;
      default:
        return nullptr;
    }
    if (end - at < 4) return nullptr;
    std::uint32_t code_point = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = base::hex_digit_value(at[i]);
      if (digit < 0) return nullptr;
      code_point = code_point << 4 | static_cast<std::uint32_t>(digit);
    }
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return nullptr;
    base::append_utf8(unescaped, code_point);
    return at + 4;
  }

  const char* digits(const char* at) const {
    while (at < end && is_digit(*at)) ++at;
    return at;
  }

  // Reads a number of the short forms that every reader reads alike;
  // `whole` is its value when it is a plain unsigned integer.
  const char* number(const char* at, std::optional<std::uint64_t>& whole) const {
    whole.reset();
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* const first = at;
    if (at == end || !is_digit(*at)) return nullptr;
    at = *at == '0' ? at + 1 : digits(at);
    const auto whole_digits = static_cast<std::size_t>(at - first);
    std::size_t fraction_digits = 0;
    if (at < end && *at == '.') {
      const char* const fraction = at + 1;
      at = digits(fraction);
      fraction_digits = static_cast<std::size_t>(at - fraction);
      if (fraction_digits == 0) return nullptr;
    }
    if (whole_digits + fraction_digits > kGeminiQuickMaxDigits) return nullptr;
    bool exponent = false;
    if (at < end && (*at == 'e' || *at == 'E')) {
      exponent = true;
      ++at;
      if (at < end && (*at == '+' || *at == '-')) ++at;
      const char* const exponent_digits = at;
      at = digits(at);
      const auto count = static_cast<std::size_t>(at - exponent_digits);
      if (count == 0 || count > kGeminiQuickMaxExponentDigits) return nullptr;
    }
    if (!negative && fraction_digits == 0 && !exponent) {
      std::uint64_t value = 0;
      for (const char* digit = first; digit != first + whole_digits; ++digit) {
        value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
      }
      whole = value;
    }
    return at;
  }

  const char* literal(const char* at, std::string_view word) const {
    if (static_cast<std::size_t>(end - at) < word.size() ||
        std::memcmp(at, word.data(), word.size()) != 0) {
      return nullptr;
    }
    return at + word.size();
  }

  // Reads a boolean literal into `flag`.
  const char* boolean(const char* at, bool& flag) const {
    if (at == end) return nullptr;
    flag = *at == 't';
    return literal(at, flag ? "true" : "false");
  }

  // Reads any value through, so that a fault anywhere in it is found.
  const char* value(const char* at, int depth) {
    if (at == end) return nullptr;
    switch (*at) {
      case '{':
        if (depth >= kGeminiQuickMaxDepth) return nullptr;
        return object(
            at, [&](std::string_view /*name*/, const char* p) { return value(p, depth + 1); });
      case '[':
        if (depth >= kGeminiQuickMaxDepth) return nullptr;
        return array(at, [&](const char* p) { return value(p, depth + 1); });
      case '"': {
        std::string_view text;
        bool escaped = false;
        return string(at, text, escaped);
      }
      case 't':
        return literal(at, "true");
      case 'f':
        return literal(at, "false");
      case 'n':
        return literal(at, "null");
      default: {
        std::optional<std::uint64_t> whole;
        return number(at, whole);
      }
    }
  }

  // Only the first candidate is read for the mapping; the others are checked.
  const char* read_candidates(const char* at) {
    bool first = true;
    return array(at, [&](const char* p) {
      return std::exchange(first, false) ? read_candidate(p) : value(p, 2);
    });
  }

  const char* read_candidate(const char* at) {
    bool saw_content = false;
    return object(at, [&](std::string_view name, const char* p) -> const char* {
      if (name == "content") return std::exchange(saw_content, true) ? nullptr : read_content(p);
      if (name == "finishReason") {
        std::string_view reason;
        bool escaped = false;
        if (chunk.finish_reason) return nullptr;
        p = string(p, reason, escaped);
        chunk.finish_reason = reason;
        return p;
      }
      return value(p, 3);
    });
  }

  const char* read_content(const char* at) {
    bool saw_parts = false;
    return object(at, [&](std::string_view name, const char* p) -> const char* {
      if (name != "parts") return value(p, 4);
      if (std::exchange(saw_parts, true)) return nullptr;
      return array(p, [&](const char* part) { return read_part(part); });
    });
  }

  // A part of text; a function call, or a member the mapping reads that is
  // of another kind, declines.
  const char* read_part(const char* at) {
    std::optional<std::string_view> text;
    std::optional<bool> thought;
    at = object(at, [&](std::string_view name, const char* p) -> const char* {
      if (name == "text") {
        std::string_view value_text;
        bool escaped = false;
        if (text) return nullptr;
        p = string(p, value_text, escaped);
        text = value_text;
        return p;
      }
      if (name == "thought") {
        bool flag = false;
        if (thought) return nullptr;
        p = boolean(p, flag);
        thought = flag;
        return p;
      }
      return name == "functionCall" ? nullptr : value(p, 6);
    });
    if (at && text) chunk.parts.push_back({*text, thought.value_or(false)});
    return at;
  }

  const char* read_usage(const char* at) {
    chunk.prompt_tokens.reset();
    chunk.candidates_tokens.reset();
    chunk.thoughts_tokens.reset();
    chunk.cached_tokens.reset();
    return object(at, [&](std::string_view name, const char* p) -> const char* {
      std::optional<std::uint64_t>* count =
          name == "promptTokenCount"          ? &chunk.prompt_tokens
          : name == "candidatesTokenCount"    ? &chunk.candidates_tokens
          : name == "thoughtsTokenCount"      ? &chunk.thoughts_tokens
          : name == "cachedContentTokenCount" ? &chunk.cached_tokens
                                              : nullptr;
      if (!count) return value(p, 2);
      if (*count) return nullptr;
      std::optional<std::uint64_t> whole;
      p = number(p, whole);
      if (!whole) return nullptr;
      *count = whole;
      return p;
    });
  }
};

GeminiChunkReader::GeminiChunkReader() : state_(std::make_unique<State>()) {}
GeminiChunkReader::~GeminiChunkReader() = default;
GeminiChunkReader::GeminiChunkReader(GeminiChunkReader&&) noexcept = default;
GeminiChunkReader& GeminiChunkReader::operator=(GeminiChunkReader&&) noexcept = default;

const GeminiChunk* GeminiChunkReader::read_padded(std::string_view data) {
  return state_->read(data) ? &state_->chunk : nullptr;
}

}  // namespace tavolen::core::model_client
