#include "core/memory/transcript_messages.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::memory {

namespace {

using nlohmann::json;
using Failure = std::unexpected<std::string>;

constexpr int kMaxDepth = 127;  // nested objects and arrays, the line's object included

bool is_gzip_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "gz";
}

std::expected<std::string, std::string> read_plain(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure("cannot open " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return Failure("cannot read " + path.string());
  return std::move(bytes).str();
}

std::expected<std::string, std::string> read_gzip(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return Failure("cannot open " + path.string());
  gzbuffer(file, 32768);
  std::string text;
  std::array<char, 32768> chunk;
  while (true) {
    const int got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      int code = 0;
      std::string message = gzerror(file, &code);
      gzclose(file);
      return Failure(message);
    }
    if (got == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  // A truncated stream reads as its decoded prefix; the close reports it.
  const int closed = gzclose(file);
  if (closed != Z_OK) return Failure("damaged gzip data");
  return text;
}

int depth(const json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& element : value) deepest = std::max(deepest, depth(element));
  return deepest + 1;
}

bool has_string(const json& line, const char* key) {
  const auto found = line.find(key);
  return found != line.end() && found->is_string();
}

// Checks one item's fields; a message's role and content when it is one.
std::expected<std::optional<TranscriptMessage>, std::string> read_item(const json& line) {
  const auto type = line.find("type");
  if (type == line.end() || !type->is_string()) return Failure("item without a type");
  const std::string name = type->get<std::string>();
  if (name == "user_message" || name == "assistant_message" || name == "reasoning") {
    if (!has_string(line, "content")) return Failure(name + " without text content");
    if (name == "reasoning") return std::nullopt;
    return TranscriptMessage{name == "user_message" ? "user" : "assistant",
                             line.at("content").get<std::string>()};
  }
  if (name == "model_request") {
    if (!line.contains("body")) return Failure("model_request without a body");
    return std::nullopt;
  }
  if (name == "tool_call") {
    if (!has_string(line, "tool_use_id") || !has_string(line, "name") || !line.contains("input")) {
      return Failure("malformed tool_call");
    }
    return std::nullopt;
  }
  if (name == "tool_result") {
    const auto is_error = line.find("is_error");
    if (!has_string(line, "tool_use_id") || !has_string(line, "content") ||
        (is_error != line.end() && !is_error->is_boolean())) {
      return Failure("malformed tool_result");
    }
    return std::nullopt;
  }
  return Failure("unknown item type " + name);
}

std::expected<void, std::string> check_meta(const json& line) {
  const auto created = line.find("createdAt");
  const bool created_ok =
      created != line.end() && created->is_number_integer() &&
      !(created->is_number_unsigned() && created->get<std::uint64_t>() > INT64_MAX);
  if (!has_string(line, "threadId") || !has_string(line, "source") || !created_ok) {
    return Failure("malformed meta header");
  }
  for (const char* optional : {"baseInstructions", "forkOf"}) {
    const auto found = line.find(optional);
    if (found != line.end() && !found->is_null() && !found->is_string()) {
      return Failure("malformed meta header");
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<TranscriptMessage>, std::string> read_transcript_messages(
    const std::filesystem::path& path) {
  auto text = is_gzip_name(path) ? read_gzip(path) : read_plain(path);
  if (!text) return Failure(text.error());
  if (!base::is_valid_utf8(*text)) return Failure("stream did not contain valid UTF-8");

  std::vector<TranscriptMessage> messages;
  bool seen_meta = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::is_blank(line)) continue;

    // The JSON reader would skip a byte-order mark; in a transcript it is damage.
    if (line.starts_with("\xEF\xBB\xBF")) return Failure("invalid transcript line");
    const json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return Failure("invalid transcript line");
    if (depth(value) > kMaxDepth) return Failure("transcript line nested too deeply");
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return Failure("line without a kind");
    if (*kind == "meta") {
      auto checked = check_meta(value);
      if (!checked) return Failure(checked.error());
      seen_meta = true;
    } else if (*kind == "item") {
      auto message = read_item(value);
      if (!message) return Failure(message.error());
      if (*message) messages.push_back(std::move(**message));
    } else {
      return Failure("unknown line kind");
    }
  }
  if (!seen_meta) return Failure("rollout is missing its meta header");
  return messages;
}

}  // namespace tavolen::core::memory
