/*
 * Builds a turn's starting context from its settings and the working directory at the moment of
 * the call.
 */
#include "core/session/turn_context.h"

#include <system_error>

namespace tavolen::core::session {

TurnContext TurnContext::from_settings(TurnSettings settings) {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) cwd.clear();
  // The values follow TurnContext's field order; base_instructions start unset.
  return TurnContext{std::move(settings.model),
                     std::move(settings.effort),
                     settings.thinking_budget,
                     settings.max_output_tokens,
                     std::move(cwd),
                     std::nullopt};
}

}  // namespace tavolen::core::session
