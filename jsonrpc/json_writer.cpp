/*
 * Turns a JSON value into compact text by appending to one string owned by the caller. Both
 * write_json forms enter write_value, which switches on the value's type and calls itself for
 * array elements and object members. Member names and string values share write_json_string, so
 * both get the same escaping and UTF-8 repair; floats go through format_double. Nothing here
 * clears the output, so text already in it is kept.
 */
#include "jsonrpc/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/utf8.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void append_escaped_control(unsigned char c, std::string& out) {
  switch (c) {
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      // Bytes that get here are below 0x20, so two fixed zeros and two hex digits are enough: 0x1f
      // splits into 1 and 15, giving 001f.
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
  }
}

template <class Integer>
void append_integer(Integer value, std::string& out) {
  // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so to_chars has
  // room and its error code is not read.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(value.get<std::int64_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      append_integer(value.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_float:
      out += format_double(value.get<double>());
      return;
    case Json::value_t::string:
      write_json_string(*value.get_ptr<const Json::string_t*>(), out);
      return;
    case Json::value_t::binary:
      // Binary values never come from the reader; write their bytes as an
      // array of numbers, as nlohmann's own writer does for JSON output.
      out += '[';
      for (std::size_t i = 0; i < value.get_binary().size(); ++i) {
        if (i != 0) out += ',';
        append_integer(static_cast<unsigned>(value.get_binary()[i]), out);
      }
      out += ']';
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : *value.get_ptr<const Json::array_t*>()) {
        if (!first) out += ',';
        first = false;
        write_value(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : *value.get_ptr<const Json::object_t*>()) {
        if (!first) out += ',';
        first = false;
        write_json_string(name, out);
        out += ':';
        write_value(member, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

void write_json_string(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run_start = i;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Ends the plain run at a byte that needs a decision. 0x7f is neither below 0x20 nor at
      // least 0x80, so it stays in the run unescaped.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    out.append(text.data() + run_start, i - run_start);
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      append_escaped_control(c, out);
      ++i;
    } else if (const std::size_t length = base::utf8_sequence_length(text, i); length != 0) {
      out.append(text.data() + i, length);
      i += length;
    } else {
      // Skipping just one byte lets a valid character right after the bad one survive.
      out += kReplacementCharacter;
      ++i;
    }
  }
  out += '"';
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // A whole double such as 1.0 comes out as "1" and would read back as an integer, so it becomes
  // "1.0"; 1e+300 already has an exponent and is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void write_json(const nlohmann::json& value, std::string& out) { write_value(value, out); }

std::string write_json(const nlohmann::json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

}  // namespace tavolen::jsonrpc
