#pragma once

// The wire forms of the OpenAI Responses and Gemini streaming APIs as the fake
// provider server plays them back: events, recorded-style answers and the
// providers' error bodies.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::testing {

// "event: <type>\ndata: <compact JSON>\n\n", named after the data's "type".
std::string openai_event(const nlohmann::json& data);

// {"type": "response.output_text.delta", "item_id": ..., "delta": text}
std::string openai_text_delta(std::string_view text);

// A completion event carrying usage ("response.completed").
std::string openai_completed(std::uint64_t input_tokens = 0, std::uint64_t output_tokens = 0,
                             std::uint64_t cached_tokens = 0);

// An answer with a reasoning summary, text with non-ASCII characters, a
// function call whose arguments stream in pieces, and usage.
std::string openai_recorded_turn();

// The error body OpenAI answers an unsuccessful request with.
std::string openai_error_body(std::string_view message, std::string_view type,
                              std::string_view code);

// "data: <compact JSON>\r\n\r\n": Gemini names no events and ends lines in CRLF.
std::string gemini_chunk(const nlohmann::json& data);

// A chunk of one candidate whose content holds the given parts.
std::string gemini_parts_chunk(const nlohmann::json& parts);

// A chunk that finishes the first candidate, with usage unless it is null.
std::string gemini_finish_chunk(std::string_view reason, const nlohmann::json& usage_metadata);

// An answer with thought parts, text with non-ASCII characters, two function
// calls and usage.
std::string gemini_recorded_turn();

// The error body Gemini answers an unsuccessful request with.
std::string gemini_error_body(int code, std::string_view message, std::string_view status);

}  // namespace tavolen::testing
