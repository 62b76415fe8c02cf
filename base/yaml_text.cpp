#include "base/yaml_text.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <regex>

namespace tavolen::base {
namespace {

// Nulls and booleans of both the YAML 1.2 core schema and YAML 1.1, whose
// readers are still common.
constexpr std::string_view kReservedWords[] = {
    "~",     "null",  "Null", "NULL", "true", "True", "TRUE", "false", "False",
    "FALSE", "yes",   "Yes",  "YES",  "no",   "No",   "NO",   "on",    "On",
    "ON",    "off",   "Off",  "OFF",  "y",    "Y",    "n",    "N",     ".inf",
    "+.inf", "-.inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN", "<<"};

// A sign, then a digit or a dot and a digit, then only characters that occur
// in integers, floats, base prefixes and sexagesimal numbers. Broader than
// any one schema on purpose: quoting a text that a reader would have kept
// costs nothing.
const std::regex& number_like() {
  static const std::regex pattern(R"([-+]?\.?[0-9][0-9A-Fa-fxXoO_.:+-]*)");
  return pattern;
}

}  // namespace

bool has_line_hazard(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    const auto next = [&](std::size_t n) {
      return i + n < text.size() ? static_cast<unsigned char>(text[i + n]) : 0;
    };
    if (byte == 0xc2 && next(1) == 0x85) return true;  // NEL
    if (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9))
      return true;  // LS, PS
  }
  return false;
}

bool plain_scalar_changes_meaning(std::string_view text) {
  if (text.empty()) return true;
  // Document markers: a reader may take them for the end or start of a document.
  if (text.starts_with("---") || text.starts_with("...")) return true;
  if (std::ranges::find(kReservedWords, text) != std::ranges::end(kReservedWords)) return true;
  return std::regex_match(text.begin(), text.end(), number_like());
}

void emit_text(YAML::Emitter& out, const std::string& text) {
  if (has_line_hazard(text)) {
    // yaml-cpp writes CR, NEL, LS and PS as they are, also between double
    // quotes; escaping every character outside ASCII is its only way to
    // escape those.
    out << YAML::EscapeNonAscii << YAML::DoubleQuoted << text;
  } else if (plain_scalar_changes_meaning(text)) {
    out << YAML::DoubleQuoted << text;
  } else {
    out << text;
  }
}

}  // namespace tavolen::base
