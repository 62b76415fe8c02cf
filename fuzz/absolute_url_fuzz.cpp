// fuzz-library: tavolen_app_browser
// An address a model asks the agents' browser to open, through the URL
// checker: it never crashes; what it accepts has a lower-case scheme and
// cleaned text, reads back the same, leads to a lower-case host when it is
// a web address, and is an agent's destination only when it is a web
// address or the empty page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/browser/absolute_url.h"

namespace {

using namespace tavolen::app::browser;

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool cleaned(std::string_view text) {
  if (text.empty()) return false;
  const auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  if (c0_or_space(text.front()) || c0_or_space(text.back())) return false;
  return text.find_first_of("\t\n\r") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = parse_absolute_url(text);
  if (!url) return 0;
  if (url->scheme.empty()) std::abort();
  for (char c : url->scheme) {
    if (!scheme_char(c)) std::abort();
  }
  if (!cleaned(url->text)) std::abort();
  const auto again = parse_absolute_url(url->text);
  if (!again || again->scheme != url->scheme || again->text != url->text) std::abort();
  if (const auto endpoint = web_endpoint(*url)) {
    if (!is_web_url(*url) || endpoint->host.empty()) std::abort();
    for (char c : endpoint->host) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  if (is_agent_destination(*url) && !is_web_url(*url) && url->scheme != "about") std::abort();
  return 0;
}
