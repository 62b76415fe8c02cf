/*
 * Keeps one credential store per provider for the life of the process, in function-local statics
 * whose first use builds them, with other threads waiting meanwhile. Later calls hand out another
 * shared pointer to the same store.
 */
#include "core/credentials/process_credentials.h"

#include "base/environment.h"
#include "core/credentials/credentials_file.h"

namespace tavolen::core::credentials {
namespace {

std::shared_ptr<CredentialStore> load_from_process(std::string config_key,
                                                   std::string_view env_var) {
  // The path is passed as a function, so the store can work it out anew from the environment
  // instead of keeping a fixed one.
  return CredentialStore::load(std::move(config_key), env_var, base::process_env,
                               [] { return credentials_path(base::process_env); });
}

}  // namespace

std::shared_ptr<CredentialStore> anthropic_credentials() {
  static const auto store = load_from_process("anthropic_api_key", "ANTHROPIC_API_KEY");
  return store;
}

std::shared_ptr<CredentialStore> openai_credentials() {
  static const auto store = load_from_process("openai_api_key", "OPENAI_API_KEY");
  return store;
}

std::shared_ptr<CredentialStore> gemini_credentials() {
  // The choice of Gemini variable is made once, on the first call; a change in the environment
  // after that does not alter it.
  static const auto store =
      load_from_process("gemini_api_key", gemini_key_variable(base::process_env));
  return store;
}

}  // namespace tavolen::core::credentials
