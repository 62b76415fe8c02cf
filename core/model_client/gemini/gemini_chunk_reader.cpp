#include "core/model_client/gemini/gemini_chunk_reader.h"

#include <simdjson.h>

#include <utility>

#include "core/model_client/padded_buffer.h"

namespace tavolen::core::model_client {

namespace {

namespace ondemand = simdjson::ondemand;

static_assert(PaddedBuffer::kPadding >= simdjson::SIMDJSON_PADDING,
              "the parser reads ahead past a padded buffer's text");

// Values nested deeper than this are left to the full reader, which knows
// the limit (far above any chunk's nesting).
constexpr int kGeminiQuickMaxDepth = 32;

// The member's name when it holds no escape, so that comparing it as it
// stands is comparing it as the full reader does; nothing otherwise. The name
// ends at its closing quote, which the parser has found already: an escaped
// quote before it is caught by its backslash.
std::optional<std::string_view> gemini_plain_name(ondemand::field& field) {
  const char* start = field.key().raw();
  const char* end = start;
  for (; *end != '"'; ++end) {
    if (*end == '\\') return std::nullopt;
  }
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

bool gemini_check_value(ondemand::value value, int depth);

// Whether every member of the object reads as the full reader reads it.
bool gemini_check_object(ondemand::object object, int depth) {
  for (auto member : object) {
    ondemand::field field;
    if (std::move(member).get(field) || !gemini_plain_name(field)) return false;
    if (!gemini_check_value(field.value(), depth + 1)) return false;
  }
  return true;
}

// Reads the value through, every scalar in it parsed, so that a fault
// anywhere in it (a bad literal, number or escape, a missing comma) is
// found; false on any fault, deep nesting or a number beyond 64 bits.
bool gemini_check_value(ondemand::value value, int depth) {
  ondemand::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::object: {
      ondemand::object object;
      return depth < kGeminiQuickMaxDepth && !value.get_object().get(object) &&
             gemini_check_object(object, depth);
    }
    case ondemand::json_type::array: {
      ondemand::array array;
      if (depth >= kGeminiQuickMaxDepth || value.get_array().get(array)) return false;
      for (auto item : array) {
        ondemand::value element;
        if (std::move(item).get(element) || !gemini_check_value(element, depth + 1)) return false;
      }
      return true;
    }
    case ondemand::json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case ondemand::json_type::number: {
      ondemand::number number;
      return !value.get_number().get(number);
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      return !value.get_bool().get(flag);
    }
    case ondemand::json_type::null: {
      bool is_null = false;
      return !value.is_null().get(is_null) && is_null;
    }
  }
  return false;
}

}  // namespace

// Each reader below takes one level of the chunk and is false to decline it;
// a name the mapping reads that comes twice declines (the full reader keeps
// the later).
struct GeminiChunkReader::State {
  ondemand::parser parser;
  ondemand::document document;
  GeminiChunk chunk;

  bool read(std::string_view data) {
    chunk.parts.clear();
    chunk.finish_reason.reset();
    chunk.has_usage = false;
    if (parser.iterate(data.data(), data.size(), data.size() + PaddedBuffer::kPadding)
            .get(document)) {
      return false;
    }
    ondemand::object root;
    if (document.get_object().get(root)) return false;
    bool saw_candidates = false;
    for (auto member : root) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      const auto name = gemini_plain_name(field);
      if (!name || *name == "promptFeedback") return false;
      bool read = false;
      if (*name == "candidates") {
        read = !std::exchange(saw_candidates, true) && read_candidates(field.value());
      } else if (*name == "usageMetadata") {
        read = !std::exchange(chunk.has_usage, true) && read_usage(field.value());
      } else {
        read = gemini_check_value(field.value(), 1);
      }
      if (!read) return false;
    }
    // Nothing may follow the value.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

  // Only the first candidate is read for the mapping; the others are checked.
  bool read_candidates(ondemand::value value) {
    ondemand::array candidates;
    if (value.get_array().get(candidates)) return false;
    bool first = true;
    for (auto item : candidates) {
      ondemand::value candidate;
      if (std::move(item).get(candidate)) return false;
      const bool read = std::exchange(first, false) ? read_candidate(candidate)
                                                    : gemini_check_value(candidate, 2);
      if (!read) return false;
    }
    return true;
  }

  bool read_candidate(ondemand::value value) {
    ondemand::object candidate;
    if (value.get_object().get(candidate)) return false;
    bool saw_content = false;
    for (auto member : candidate) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      const auto name = gemini_plain_name(field);
      if (!name) return false;
      bool read = false;
      if (*name == "content") {
        read = !std::exchange(saw_content, true) && read_content(field.value());
      } else if (*name == "finishReason") {
        std::string_view reason;
        read = !chunk.finish_reason && !field.value().get_string().get(reason);
        chunk.finish_reason = reason;
      } else {
        read = gemini_check_value(field.value(), 3);
      }
      if (!read) return false;
    }
    return true;
  }

  bool read_content(ondemand::value value) {
    ondemand::object content;
    if (value.get_object().get(content)) return false;
    bool saw_parts = false;
    for (auto member : content) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      const auto name = gemini_plain_name(field);
      if (!name) return false;
      const bool read = *name == "parts"
                            ? !std::exchange(saw_parts, true) && read_parts(field.value())
                            : gemini_check_value(field.value(), 4);
      if (!read) return false;
    }
    return true;
  }

  bool read_parts(ondemand::value value) {
    ondemand::array parts;
    if (value.get_array().get(parts)) return false;
    for (auto item : parts) {
      ondemand::value part;
      if (std::move(item).get(part) || !read_part(part)) return false;
    }
    return true;
  }

  // A part of text; a function call, or a member the mapping reads that is
  // of another kind, declines.
  bool read_part(ondemand::value value) {
    ondemand::object part;
    if (value.get_object().get(part)) return false;
    std::optional<std::string_view> text;
    std::optional<bool> thought;
    for (auto member : part) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      const auto name = gemini_plain_name(field);
      if (!name || *name == "functionCall") return false;
      bool read = false;
      if (*name == "text") {
        std::string_view value_text;
        read = !text && !field.value().get_string().get(value_text);
        text = value_text;
      } else if (*name == "thought") {
        bool flag = false;
        read = !thought && !field.value().get_bool().get(flag);
        thought = flag;
      } else {
        read = gemini_check_value(field.value(), 6);
      }
      if (!read) return false;
    }
    if (text) chunk.parts.push_back({*text, thought.value_or(false)});
    return true;
  }

  bool read_usage(ondemand::value value) {
    ondemand::object usage;
    if (value.get_object().get(usage)) return false;
    chunk.prompt_tokens.reset();
    chunk.candidates_tokens.reset();
    chunk.thoughts_tokens.reset();
    chunk.cached_tokens.reset();
    for (auto member : usage) {
      ondemand::field field;
      if (std::move(member).get(field)) return false;
      const auto name = gemini_plain_name(field);
      if (!name) return false;
      std::optional<std::uint64_t>* count =
          *name == "promptTokenCount"          ? &chunk.prompt_tokens
          : *name == "candidatesTokenCount"    ? &chunk.candidates_tokens
          : *name == "thoughtsTokenCount"      ? &chunk.thoughts_tokens
          : *name == "cachedContentTokenCount" ? &chunk.cached_tokens
                                               : nullptr;
      if (!count) {
        if (!gemini_check_value(field.value(), 2)) return false;
        continue;
      }
      std::uint64_t number = 0;
      if (*count || field.value().get_uint64().get(number)) return false;
      *count = number;
    }
    return true;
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
