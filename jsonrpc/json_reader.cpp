#include "jsonrpc/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "jsonrpc/json_skipping.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the text of a string that is checked but not kept goes: nowhere.
struct DiscardedText {
  void append(const char* /*bytes*/, std::size_t /*count*/) {}
  DiscardedText& operator+=(char /*c*/) { return *this; }
};

void append_code_point(std::string& out, char32_t code_point) {
  base::append_utf8(out, code_point);
}
void append_code_point(DiscardedText& /*out*/, char32_t /*code_point*/) {}

// The path of the value being read, kept cheaply (pointers to the keys that
// live on the reader's stack) and turned into a recorded place only when a
// duplicate member is found below it, once per segment.
struct PathSegment {
  const std::string* key = nullptr;
  std::size_t index = 0;
  std::size_t place = DuplicatePlace::kNoPlace;  // recorded yet when not kNoPlace
};

class Reader {
 public:
  Reader(std::string_view text, JsonReadOptions options,
         std::span<const std::string_view> skipped_members = {})
      : text_(text), options_(options), skipped_members_(skipped_members) {}

  // Checks the text as read_document does, building nothing.
  std::expected<bool, JsonError> check_document() {
    skip_space();
    if (!skip_value(0)) return std::unexpected(take_error());
    skip_space();
    if (pos_ < text_.size()) {
      fail_at("trailing characters", pos_);
      return std::unexpected(take_error());
    }
    return replaced_unholdable_;
  }

  std::expected<ParsedJson, JsonError> read_document() {
    ParsedJson parsed;
    skip_space();
    if (!read_value(parsed.value, 0)) return std::unexpected(take_error());
    skip_space();
    if (pos_ < text_.size()) {
      fail_at("trailing characters", pos_);
      return std::unexpected(take_error());
    }
    parsed.places = std::move(places_);
    parsed.duplicates = std::move(duplicates_);
    parsed.replaced_unholdable = replaced_unholdable_;
    return parsed;
  }

 private:
  bool read_value(Json& out, std::size_t depth) {
    if (pos_ >= text_.size()) return fail_at("EOF while parsing a value", text_.size());
    switch (text_[pos_]) {
      case '{':
      case '[':
        if (depth + 1 > kMaxJsonNesting && options_.unholdable_as_null) {
          // Checked as any other value, held as null.
          out = nullptr;
          return skip_value(depth);
        }
        return text_[pos_] == '{' ? read_object(out, depth + 1) : read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        return read_literal("true", Json(true), out);
      case 'f':
        return read_literal("false", Json(false), out);
      case 'n':
        return read_literal("null", Json(nullptr), out);
      default:
        if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9'))
          return read_number(out);
        return fail_at("expected value", pos_);
    }
  }

  bool enter(std::size_t depth) {
    if (depth > kMaxJsonNesting) return fail_at("recursion limit exceeded", pos_);
    return true;
  }

  bool read_object(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;  // '{'
    out = Json::object();
    Json::object_t& members = *out.get_ptr<Json::object_t*>();
    skip_space();
    if (consume('}')) return true;
    while (true) {
      if (pos_ >= text_.size()) return fail_at("EOF while parsing an object", text_.size());
      if (text_[pos_] != '"') return fail_at("key must be a string", pos_);
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (!consume(':')) return fail_here("expected `:`", "EOF while parsing an object");
      skip_space();
      Json value;
      path_.push_back(PathSegment{&key, 0});
      const bool ok = depth == 1 && is_skipped(key) ? skip_value(depth) : read_value(value, depth);
      path_.pop_back();
      if (!ok) return false;
      auto [where, inserted] = members.try_emplace(std::move(key), nullptr);
      if (!inserted) note_duplicate(where->first);
      where->second = std::move(value);  // a repeated member: the later value wins
      skip_space();
      if (consume('}')) return true;
      if (!consume(',')) return fail_here("expected `,` or `}`", "EOF while parsing an object");
      skip_space();
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++pos_;  // '['
    out = Json::array();
    Json::array_t& elements = *out.get_ptr<Json::array_t*>();
    skip_space();
    if (consume(']')) return true;
    while (true) {
      path_.push_back(PathSegment{nullptr, elements.size()});
      elements.emplace_back();
      const bool ok = read_value(elements.back(), depth);
      path_.pop_back();
      if (!ok) return false;
      skip_space();
      if (consume(']')) return true;
      if (!consume(',')) return fail_here("expected `,` or `]`", "EOF while parsing a list");
      skip_space();
    }
  }

  // A member of the document's object whose value the caller does not need.
  bool is_skipped(std::string_view key) const {
    return std::find(skipped_members_.begin(), skipped_members_.end(), key) !=
           skipped_members_.end();
  }

  // Checks one value as read_value would, inside `depth` containers, and
  // builds nothing: the same faults at the same places and the same nesting
  // limit (an array or object beyond it is unholdable). It keeps a stack of
  // its own instead of recursing, so only the length of the text bounds the
  // depth it can go through when unholdable values are allowed.
  bool skip_value(std::size_t depth) {
    std::vector<char> closers;  // the closing bracket of each open container, innermost last
    for (;;) {
      // A value begins here.
      if (pos_ >= text_.size()) return fail_at("EOF while parsing a value", text_.size());
      const char opener = text_[pos_];
      if (opener == '{' || opener == '[') {
        if (depth + closers.size() + 1 > kMaxJsonNesting) {
          if (!options_.unholdable_as_null) return fail_at("recursion limit exceeded", pos_);
          replaced_unholdable_ = true;
        }
        ++pos_;
        skip_space();
        const char closer = opener == '{' ? '}' : ']';
        if (!consume(closer)) {
          closers.push_back(closer);
          if (closer == '}' && !skip_member_name()) return false;
          continue;
        }
      } else if (!skip_scalar()) {
        return false;
      }
      // After a value: close what ends here, then on to the next element.
      for (;;) {
        if (closers.empty()) return true;
        skip_space();
        if (consume(closers.back())) {
          closers.pop_back();
          continue;
        }
        const bool object = closers.back() == '}';
        if (!consume(',')) {
          return object ? fail_here("expected `,` or `}`", "EOF while parsing an object")
                        : fail_here("expected `,` or `]`", "EOF while parsing a list");
        }
        skip_space();
        if (object && !skip_member_name()) return false;
        break;
      }
    }
  }

  // A string, number or literal, checked as read_value checks it.
  bool skip_scalar() {
    if (text_[pos_] == '"') {
      DiscardedText text;
      return read_string(text);
    }
    Json scalar;  // a number or literal holds no memory of its own
    return read_value(scalar, 0);
  }

  // Reads a member's name and its colon, up to its value.
  bool skip_member_name() {
    if (pos_ >= text_.size()) return fail_at("EOF while parsing an object", text_.size());
    if (text_[pos_] != '"') return fail_at("key must be a string", pos_);
    DiscardedText name;
    if (!read_string(name)) return false;
    skip_space();
    if (!consume(':')) return fail_here("expected `:`", "EOF while parsing an object");
    skip_space();
    return true;
  }

  // Records the object's place (the segments not recorded yet, each once)
  // and the repeated name: memory stays within a constant factor of the input.
  void note_duplicate(const std::string& name) {
    std::size_t parent = DuplicatePlace::kNoPlace;
    for (PathSegment& segment : path_) {
      if (segment.place == DuplicatePlace::kNoPlace) {
        DuplicatePlace place{parent, {}, segment.index, segment.key != nullptr};
        if (segment.key != nullptr) place.key = *segment.key;
        places_.push_back(std::move(place));
        segment.place = places_.size() - 1;
      }
      parent = segment.place;
    }
    duplicates_.push_back(DuplicateMember{parent, name});
  }

  bool read_literal(std::string_view word, Json value, Json& out) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return fail_at("EOF while parsing a value", text_.size());
      if (text_[pos_ + i] != word[i]) return fail_at("expected ident", pos_ + i);
    }
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool read_number(Json& out) {
    const std::size_t start = pos_;
    const bool negative = consume('-');
    if (pos_ >= text_.size()) return fail_at("EOF while parsing a value", text_.size());
    if (text_[pos_] == '0') {
      ++pos_;
      if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_at("invalid number", pos_);
    } else if (is_digit(text_[pos_])) {
      skip_digits();
    } else {
      return fail_at("invalid number", pos_);
    }
    bool integral = true;
    if (consume('.')) {
      integral = false;
      if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail_at("invalid number", pos_);
      skip_digits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!consume('+')) consume('-');
      if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail_at("invalid number", pos_);
      skip_digits();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral && store_integer(first, last, negative, out)) return true;
    double number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (end != last || (error != std::errc{} && error != std::errc::result_out_of_range)) {
      return fail_at("invalid number", start);
    }
    if (error == std::errc::result_out_of_range) {
      // A magnitude below the double range reads as zero; one above it has no
      // faithful value and is refused rather than held as infinity.
      if (!is_underflow(first, last)) {
        if (!options_.unholdable_as_null) return fail_at("number out of range", start);
        replaced_unholdable_ = true;
        out = nullptr;
        return true;
      }
      number = negative ? -0.0 : 0.0;
    }
    out = Json(number);
    return true;
  }

  // Integers within the 64-bit ranges are held exactly; larger ones fall
  // through to the floating-point form.
  static bool store_integer(const char* first, const char* last, bool negative, Json& out) {
    if (negative) {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(first, last, value);
      if (error != std::errc{} || end != last) return false;
      out = Json(value);
      return true;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) return false;
    out = Json(value);
    return true;
  }

  static bool is_underflow(const char* first, const char* last) {
    for (const char* p = first; p != last; ++p) {
      if (*p == 'e' || *p == 'E') return p + 1 != last && p[1] == '-';
    }
    return false;
  }

  template <class Text>
  bool read_string(Text& out) {
    ++pos_;  // opening quote
    while (true) {
      const std::size_t run_start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_.data() + run_start, pos_ - run_start);
      if (pos_ >= text_.size()) return fail_at("EOF while parsing a string", text_.size());
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else if (c < 0x20) {
        return fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      } else if (!copy_utf8_sequence(out)) {
        return false;
      }
    }
  }

  template <class Text>
  bool read_escape(Text& out) {
    ++pos_;  // backslash
    if (pos_ >= text_.size()) return fail_at("EOF while parsing a string", text_.size());
    const char c = text_[pos_++];
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return fail_at("invalid escape", pos_ - 1);
    }
  }

  template <class Text>
  bool read_unicode_escape(Text& out) {
    auto unit = read_hex4();
    if (!unit) return false;
    std::uint32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      if (options_.replace_lone_surrogates) return append_replacement(out);
      return fail_at("lone trailing surrogate in hex escape", pos_ - 1);
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (options_.replace_lone_surrogates) return append_replacement(out);
        return fail_at("unexpected end of hex escape", pos_);
      }
      const std::size_t second_escape = pos_;
      pos_ += 2;
      auto low = read_hex4();
      if (!low) return false;
      if (*low < 0xDC00 || *low > 0xDFFF) {
        if (!options_.replace_lone_surrogates) {
          return fail_at("lone leading surrogate in hex escape", pos_ - 1);
        }
        // The second escape is a character (or surrogate) of its own.
        pos_ = second_escape;
        return append_replacement(out);
      }
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_code_point(out, code_point);
    return true;
  }

  template <class Text>
  static bool append_replacement(Text& out) {
    append_code_point(out, 0xFFFD);
    return true;
  }

  std::optional<std::uint32_t> read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) {
        fail_at("EOF while parsing a string", text_.size());
        return std::nullopt;
      }
      const int digit = base::hex_digit_value(text_[pos_]);
      if (digit < 0) {
        fail_at("invalid escape", pos_);
        return std::nullopt;
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  }

  // Copies one well-formed UTF-8 sequence; anything else is refused.
  template <class Text>
  bool copy_utf8_sequence(Text& out) {
    const std::size_t length = base::utf8_sequence_length(text_, pos_);
    if (length == 0) return fail_at("invalid UTF-8", pos_);
    out.append(text_.data() + pos_, length);
    pos_ += length;
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  void skip_digits() {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }
  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool fail_here(const char* expected, const char* at_end) {
    return pos_ >= text_.size() ? fail_at(at_end, text_.size()) : fail_at(expected, pos_);
  }

  // Line and column (both from 1, columns in bytes) of the byte at offset;
  // the end of input is placed just after the last byte.
  bool fail_at(const char* description, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = JsonError{description, line, column};
    return false;
  }

  JsonError take_error() { return std::move(error_); }

  std::string_view text_;
  JsonReadOptions options_;
  std::span<const std::string_view> skipped_members_;
  std::size_t pos_ = 0;
  std::vector<PathSegment> path_;
  std::vector<DuplicatePlace> places_;
  std::vector<DuplicateMember> duplicates_;
  bool replaced_unholdable_ = false;
  JsonError error_;
};

}  // namespace

bool ParsedJson::has_duplicate(const nlohmann::json::json_pointer& object,
                               std::string_view name) const {
  for (const DuplicateMember& duplicate : duplicates) {
    if (duplicate.name == name && place_is(places, duplicate.object, object)) return true;
  }
  return false;
}

std::expected<ParsedJson, JsonError> read_json(std::string_view text, JsonReadOptions options) {
  return Reader(text, options).read_document();
}

std::expected<ParsedJson, JsonError> read_json_skipping(
    std::string_view text, std::span<const std::string_view> skipped_members,
    JsonReadOptions options) {
  return Reader(text, options, skipped_members).read_document();
}

std::expected<bool, JsonError> check_json(std::string_view text, JsonReadOptions options) {
  return Reader(text, options).check_document();
}

}  // namespace tavolen::jsonrpc
