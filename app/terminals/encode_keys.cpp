/*
 * Turns a text such as "ctrl+c alt+x enter" into the bytes a terminal program would read. The text
 * is split at white space into chords and each chord at its plus signs, with the last piece as the
 * key and those before it as modifiers. Ctrl chords and other keys are encoded by separate
 * functions, and Alt is added to either result at the end. The first chord that cannot be encoded
 * ends the call with an error, and no bytes of earlier chords are returned.
 */
#include "app/terminals/encode_keys.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::app::terminals {

namespace {

// A chord that cannot be sent, shown by `text`.
std::unexpected<base::Error> key_error(std::string text) {
  return std::unexpected(base::Error::invalid_params(std::move(text)));
}

struct NamedKey {
  std::string_view name;
  std::string_view bytes;
};

// Names must be in lower case, because the key is lowered before the search.
constexpr std::array<NamedKey, 30> kNamedKeys{{
    {"enter", "\r"},       {"return", "\r"},      {"tab", "\t"},           {"esc", "\x1b"},
    {"escape", "\x1b"},    {"backspace", "\x7f"}, {"space", " "},          {"up", "\x1b[A"},
    {"down", "\x1b[B"},    {"right", "\x1b[C"},   {"left", "\x1b[D"},      {"home", "\x1b[H"},
    {"end", "\x1b[F"},     {"pageup", "\x1b[5~"}, {"pagedown", "\x1b[6~"}, {"insert", "\x1b[2~"},
    {"delete", "\x1b[3~"}, {"del", "\x1b[3~"},    {"f1", "\x1bOP"},        {"f2", "\x1bOQ"},
    {"f3", "\x1bOR"},      {"f4", "\x1bOS"},      {"f5", "\x1b[15~"},      {"f6", "\x1b[17~"},
    {"f7", "\x1b[18~"},    {"f8", "\x1b[19~"},    {"f9", "\x1b[20~"},      {"f10", "\x1b[21~"},
    {"f11", "\x1b[23~"},   {"f12", "\x1b[24~"},
}};

// Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact whatever the
// locale.
std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// The token split at white space; a byte that is not well-formed UTF-8 is
// part of a token.
std::vector<std::string_view> key_tokens(std::string_view keys) {
  std::vector<std::string_view> tokens;
  // npos means that no token is open; otherwise this is where the open token begins.
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < keys.size()) {
    const auto step = base::utf8_decode_at(keys, at);
    const bool space = step.code_point >= 0 && base::is_white_space(step.code_point);
    if (space && start != std::string_view::npos) {
      tokens.push_back(keys.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += step.length;
  }
  // The last token has no white space after it to close it.
  if (start != std::string_view::npos) tokens.push_back(keys.substr(start));
  return tokens;
}

// The one character the key is made of, or none when it is more or less.
std::optional<std::int32_t> single_character(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const auto step = base::utf8_decode_at(key, 0);
  // "é" is one character in two bytes and passes; "ab" decodes to a first character of one byte
  // and does not.
  if (step.length != key.size()) return std::nullopt;
  return step.code_point;
}

// A negative value is no control, so plain_key passes a malformed single byte on unchanged.
bool is_control(std::int32_t c) { return (c >= 0 && c <= 0x1f) || (c >= 0x7f && c <= 0x9f); }

// The result is optional because the zero byte is a valid answer, for "@".
std::optional<char> ctrl_byte(std::int32_t c) {
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  // Both cases give the same byte: "c" becomes "C", and 'C' - 'A' + 1 is 3.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 1);
  // The characters from "@" to "_" lose 0x40, as "[" goes from 0x5b to 0x1b. "?" lies outside that
  // range and stands for DEL.
  switch (c) {
    case '@':
      return '\0';
    case '[':
      return '\x1b';
    case '\\':
      return '\x1c';
    case ']':
      return '\x1d';
    case '^':
      return '\x1e';
    case '_':
      return '\x1f';
    case '?':
      return '\x7f';
    default:
      return std::nullopt;
  }
}

std::expected<Modifiers, base::Error> read_modifiers(const std::vector<std::string_view>& pieces) {
  Modifiers modifiers;
  // Stops before the last piece, which is the key. An empty piece, as in "+a", is refused as an
  // unknown modifier, while a repeated one has no further effect.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string name = ascii_lower(pieces[i]);
    if (name == "ctrl" || name == "control") {
      modifiers.ctrl = true;
    } else if (name == "alt" || name == "meta" || name == "option") {
      modifiers.alt = true;
    } else if (name == "shift") {
      modifiers.shift = true;
    } else {
      return key_error("unknown key modifier: " + name);
    }
  }
  return modifiers;
}

std::expected<std::string, base::Error> ctrl_key(std::string_view token, std::string_view key,
                                                 const Modifiers& modifiers) {
  if (modifiers.shift) {
    return key_error(
        fmt::format("Ctrl+Shift chords aren't supported ({}); send the base Ctrl+<key>", token));
  }
  // Tested before the single-character rule, which would refuse the five-letter name. The string
  // is built by count because a literal would end at the zero byte and come out empty.
  if (ascii_lower(key) == "space") return std::string(1, '\0');
  const auto character = single_character(key);
  if (!character) return key_error(fmt::format("Ctrl+ expects a single key, got {}", key));
  const auto byte = ctrl_byte(*character);
  if (!byte) return key_error(fmt::format("no Ctrl mapping for {}", key));
  return std::string(1, *byte);
}

std::expected<std::string, base::Error> plain_key(std::string_view key,
                                                  const Modifiers& modifiers) {
  // One visible character is sent as typed, with its case kept. A raw control character falls
  // through to the names and is refused there.
  if (const auto character = single_character(key); character && !is_control(*character)) {
    std::string bytes(key);
    // Shift changes only a to z, so "shift+1" sends "1". Such a letter is one byte, so replacing
    // the first byte replaces it all.
    if (modifiers.shift && *character >= 'a' && *character <= 'z') {
      bytes[0] = static_cast<char>(*character - 'a' + 'A');
    }
    return bytes;
  }
  const std::string name = ascii_lower(key);
  // Decided before the table is searched, so that "shift+up" is an error and not a plain "up" with
  // its Shift lost.
  if (modifiers.shift) {
    if (name == "tab") return std::string("\x1b[Z");
    return key_error(
        fmt::format("Shift+{} isn't supported (only Shift+<letter> and Shift+Tab are)", key));
  }
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return std::string(named.bytes);
  }
  return key_error(fmt::format("unknown key: {}", key));
}

std::expected<std::string, base::Error> chord_bytes(std::string_view token) {
  // A lone plus is the key itself; the split below would turn it into two empty pieces and refuse
  // it.
  if (token == "+") return std::string("+");
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t plus = token.find('+'); plus != std::string_view::npos;
       plus = token.find('+', start)) {
    pieces.push_back(token.substr(start, plus - start));
    start = plus + 1;
  }
  pieces.push_back(token.substr(start));
  const std::string_view key = pieces.back();
  // A chord that ends in a plus has no key, so "ctrl++" is refused as well as "ctrl+".
  if (key.empty()) return key_error(fmt::format("invalid key chord: {}", token));
  const Modifiers modifiers = TRY(read_modifiers(pieces));
  std::string bytes =
      TRY(modifiers.ctrl ? ctrl_key(token, key, modifiers) : plain_key(key, modifiers));
  // Alt puts an escape byte before the finished key, so "ctrl+alt+c" gives 0x1b 0x03.
  return modifiers.alt ? "\x1b" + bytes : bytes;
}

}  // namespace

std::expected<std::string, base::Error> encode_keys(std::string_view keys) {
  const auto tokens = key_tokens(keys);
  if (tokens.empty()) return key_error("no keys given");
  std::string bytes;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Checked before the chord at this index is encoded: exactly kMaxKeyTokens chords pass, and a
    // bad chord among them is reported ahead of the excess.
    if (i == kMaxKeyTokens) {
      return key_error(fmt::format("too many keys in one call (max {})", kMaxKeyTokens));
    }
    bytes += TRY(chord_bytes(tokens[i]));
  }
  return bytes;
}

}  // namespace tavolen::app::terminals
