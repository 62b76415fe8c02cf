#pragma once

#include <array>
#include <string_view>

#include "core/model_client/provider_table.h"

namespace tavolen::core::model_client {

struct ModelInfo {
  std::string_view id;
  std::string_view label;
  Provider provider;
  bool thinks;
};

// The model ids the system knows, with the provider serving each.
inline constexpr std::array<ModelInfo, 8> MODELS = {{
    {"claude-opus-4-8", "Opus 4.8", Provider::Anthropic, true},
    {"claude-sonnet-4-6", "Sonnet 4.6", Provider::Anthropic, true},
    {"claude-haiku-4-5-20251001", "Haiku 4.5", Provider::Anthropic, false},
    {"claude-fable-5", "Fable 5", Provider::Anthropic, true},
    {"gpt-5.5", "GPT-5.5", Provider::OpenAi, true},
    {"gpt-5.4-mini", "GPT-5.4 mini", Provider::OpenAi, false},
    {"gemini-3.1-pro-preview", "Gemini 3.1 Pro", Provider::Gemini, true},
    {"gemini-3.5-flash", "Gemini 3.5 Flash", Provider::Gemini, true},
}};

inline constexpr std::string_view kDefaultModel = "claude-opus-4-8";
inline constexpr std::string_view kTopicClassifierModel = "claude-haiku-4-5-20251001";

// Exact, case-sensitive lookups. An id outside the table goes to Anthropic
// and is taken to support thinking.
Provider provider_for(std::string_view model_id);
bool model_thinks(std::string_view model_id);

// The mode itself when it is one of "off", "low", "medium", "high", "xhigh",
// "max"; "high" for any other text.
std::string_view normalize_think_mode(std::string_view think_mode);

}  // namespace tavolen::core::model_client
