#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavolen::core::session {

// What a turn's settings are made from.
struct TurnSettings {
  std::string model;   // model id
  std::string effort;  // thinking level: "high", ...
  std::optional<std::uint32_t> thinking_budget;
  std::uint32_t max_output_tokens = 0;
};

// The settings a turn starts from: the given ones, the working directory
// that the environment context reports, and the base instructions handed on
// to the context of every model request.
struct TurnContext {
  std::string model;
  std::string effort;
  std::optional<std::uint32_t> thinking_budget;
  std::uint32_t max_output_tokens = 0;
  std::filesystem::path cwd;
  std::optional<std::string> base_instructions;

  // Copies the settings and takes the process's current directory (the
  // empty path when it cannot be read). Cannot fail.
  static TurnContext from_settings(TurnSettings settings);

  friend bool operator==(const TurnContext&, const TurnContext&) = default;
};

// What the boot starts turns with, beside the model of its settings.
inline constexpr const char* kDefaultEffort = "high";
inline constexpr std::uint32_t kDefaultMaxOutputTokens = 32000;

}  // namespace tavolen::core::session
