/*
 * Walks the text once, copying what can be shown and escaping the rest. ASCII goes byte by byte
 * through the switch, and higher bytes go through the UTF-8 decoder, which also tells how far to
 * move on.
 */
#include "acp/quoted.h"

#include <cstdio>

#include "base/utf8.h"

namespace tavolen::acp {

namespace {

std::string hex_escape(const char* form, unsigned value) {
  // The longest result is six characters, such as "\x{ff}", so the buffer has room to spare.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const auto step = base::utf8_decode_at(text, at);
      // A negative code point marks bytes that don't decode, and each is shown by itself.
      if (step.code_point < 0) {
        for (std::size_t i = 0; i < step.length; ++i) {
          out += hex_escape("\\x{%x}", static_cast<unsigned char>(text[at + i]));
        }
      } else if (step.code_point < 0xA0) {
        out += hex_escape("\\u{%x}", static_cast<unsigned>(step.code_point));  // C1 controls
      } else {
        out.append(text.substr(at, step.length));
      }
      at += step.length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += hex_escape("\\u{%x}", byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++at;
  }
  out += '"';
  return out;
}

}  // namespace tavolen::acp
