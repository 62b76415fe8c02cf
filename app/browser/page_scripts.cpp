#include "app/browser/page_scripts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "app/browser/page_script_templates.h"

namespace tavolen::app::browser::page_scripts {
namespace {

// Filling happens in three rounds, each finishing before the next: the
// cursor functions, then the values this program formats itself, then the
// model's texts. The texts come last so nothing is looked for inside them:
// a text that holds a placeholder's name stays as sent.
using Fill = std::pair<std::string_view, std::string>;

void replace_every(std::string& script, std::string_view name, std::string_view value) {
  for (auto at = script.find(name); at != std::string::npos;
       at = script.find(name, at + value.size())) {
    script.replace(at, name.size(), value);
  }
}

std::string filled(std::string_view script_template, std::initializer_list<Fill> values,
                   std::initializer_list<Fill> texts = {}) {
  std::string script(script_template);
  replace_every(script, templates::kCursorMarker, templates::kCursorFunctions);
  replace_every(script, templates::kParsedMarker, templates::kTakeWhenParsed);
  for (const auto& [name, value] : values) replace_every(script, name, value);
  for (const auto& [name, text] : texts) replace_every(script, name, text);
  return script;
}

// The shortest decimal form that reads back as the same double, never with
// an exponent (120, 120.5, -40). The few values no JSON number gives
// (infinities and NaN) take their JavaScript names, so the script stays valid.
std::string script_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The longest fixed form of a double: 309 integer digits, or 17
  // significant digits after up to 323 zeros, plus sign and point.
  std::array<char, 400> digits{};
  const auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(digits.data(), end);
}

// 2 is the right button; anything else is the left one.
std::string button_digit(std::uint8_t button) { return button == 2 ? "2" : "0"; }

// One digit: fewer than one click counts as one, more than nine as nine.
std::string clicks_digit(int clicks) {
  if (clicks < 1) clicks = 1;
  if (clicks > 9) clicks = 9;
  return std::string(1, static_cast<char>('0' + clicks));
}

// A JSON string literal, also a valid JavaScript one. Bytes that are not
// UTF-8 become U+FFFD rather than failing the action.
std::string string_literal(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string points_array(const std::vector<DrawPoint>& points) {
  std::string array = "[";
  for (const auto& point : points) {
    if (array.size() > 1) array += ',';
    array += "{\"x\":" + script_number(point.x) + ",\"y\":" + script_number(point.y) + "}";
  }
  return array + "]";
}

}  // namespace

std::string eval(std::string_view code) {
  return filled(templates::kEval, {}, {{"__CODE__", std::string(code)}});
}

std::string read() { return filled(templates::kRead, {}); }

std::string read_html() { return filled(templates::kReadHtml, {}); }

std::string snapshot() { return filled(templates::kSnapshot, {}); }

std::string click(double x, double y, std::uint8_t button, int clicks) {
  return filled(templates::kClick, {{"__X__", script_number(x)},
                                    {"__Y__", script_number(y)},
                                    {"__BTN__", button_digit(button)},
                                    {"__CLICKS__", clicks_digit(clicks)}});
}

std::string click_ref(std::uint64_t ref) {
  return filled(templates::kClickRef, {{"__REF__", std::to_string(ref)}});
}

std::string move(double x, double y) {
  return filled(templates::kMove, {{"__X__", script_number(x)}, {"__Y__", script_number(y)}});
}

std::string scroll(double x, double y, double dx, double dy) {
  return filled(templates::kScroll, {{"__DX__", script_number(dx)},
                                     {"__DY__", script_number(dy)},
                                     {"__X__", script_number(x)},
                                     {"__Y__", script_number(y)}});
}

std::string draw(const std::vector<DrawPoint>& points, std::uint8_t button) {
  return filled(templates::kDraw,
                {{"__PTS__", points_array(points)}, {"__BTN__", button_digit(button)}});
}

std::string type(std::string_view text) {
  return filled(templates::kType, {}, {{"__TXT__", string_literal(text)}});
}

std::string type_ref(std::uint64_t ref, std::string_view text) {
  return filled(templates::kTypeRef, {{"__REF__", std::to_string(ref)}},
                {{"__TXT__", string_literal(text)}});
}

std::string paste(std::string_view text, double x, double y) {
  return filled(templates::kPaste, {{"__X__", script_number(x)}, {"__Y__", script_number(y)}},
                {{"__TXT__", string_literal(text)}});
}

std::string key(std::string_view spec) {
  return filled(templates::kKey, {}, {{"__SPEC__", string_literal(spec)}});
}

}  // namespace tavolen::app::browser::page_scripts
