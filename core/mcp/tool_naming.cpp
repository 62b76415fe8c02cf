/*
 * Builds the tool names shown to the model and decides whether a tool is shown at all. A name is
 * sanitised to ASCII first and cut to the limit after that, which can make two names equal;
 * distinct_tool_name then settles the clash through the caller's taken check.
 */
#include "core/mcp/tool_naming.h"

#include "base/truncate_chars.h"
#include "base/utf8.h"

namespace tavolen::core::mcp {

namespace {

bool model_safe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void append_sanitized(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (model_safe(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "_" per character, or per ill-formed run of bytes (where a lossy
    // decoding would show one U+FFFD).
    out += '_';
    // Steps over the whole character, so a three-byte one gives a single "_" rather than three.
    i += base::utf8_decode_at(text, i).length;
  }
}

}  // namespace

std::string sanitize_tool_name(std::string_view server, std::string_view tool) {
  std::string name;
  // Each input byte yields at most one output byte, so this reserve, with 2 for the "__", is
  // enough.
  name.reserve(server.size() + tool.size() + 2);
  append_sanitized(server, name);
  name += "__";
  append_sanitized(tool, name);
  // The cut falls on the end of the joined name: a server part of 126 bytes leaves no room for any
  // of the tool's name.
  return std::string(base::first_bytes(name, kMaxToolNameBytes));
}

bool tool_name_sanitises_to_nothing(std::string_view tool) {
  for (const char c : tool) {
    const auto byte = static_cast<unsigned char>(c);
    if (model_safe(byte) && byte != '_' && byte != '-') return false;
  }
  return true;
}

std::string distinct_tool_name(const std::string& name,
                               const std::function<bool(std::string_view)>& taken) {
  if (!taken(name)) return name;
  // Ends only once taken returns false for some candidate.
  for (std::size_t number = 2;; ++number) {
    const std::string suffix = "_" + std::to_string(number);
    // The suffix goes on the original name each time, so suffixes do not pile up. "_2" leaves 126
    // bytes for the name and "_10" leaves 125; a shorter name is kept whole.
    std::string candidate = name.substr(0, kMaxToolNameBytes - suffix.size()) + suffix;
    if (!taken(candidate)) return candidate;
  }
}

bool tool_is_model_visible(const nlohmann::json& meta) {
  if (!meta.is_object()) return true;
  const auto ui = meta.find("ui");
  if (ui == meta.end() || !ui->is_object()) return true;
  const auto visibility = ui->find("visibility");
  if (visibility == ui->end() || !visibility->is_array()) return true;
  // An empty list hides the tool, and the match is exact, so "Model" does not count.
  for (const auto& audience : *visibility) {
    if (audience.is_string() && audience.get_ref<const std::string&>() == "model") return true;
  }
  return false;
}

}  // namespace tavolen::core::mcp
