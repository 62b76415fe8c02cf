/*
 * Reads the process environment as "NAME=value" strings and classifies variables by name.
 * without_secrets cuts the name out of each entry with variable_name and drops the entry when
 * is_secret_variable accepts it, so values play no part in the decision.
 */
#include "sandboxing/child_environment.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <array>

namespace tavolen::sandboxing {

namespace {

// These must stay in upper case, since they are searched for in an upper-cased name.
constexpr std::array<std::string_view, 6> kSecretWords = {"TOKEN",   "SECRET",     "PASSWORD",
                                                          "API_KEY", "ACCESS_KEY", "CREDENTIAL"};

// GEMINI_API_KEY and the other provider keys hold API_KEY as well; listed
// so that no change of the words can let them through.
constexpr std::array<std::string_view, 4> kProviderKeys = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                                                           "GEMINI_API_KEY", "GOOGLE_API_KEY"};

constexpr std::array<std::string_view, 7> kDesktopSocketVariables = {
    "DISPLAY",       "WAYLAND_DISPLAY", "XAUTHORITY",    "DBUS_SESSION_BUS_ADDRESS",
    "SSH_AUTH_SOCK", "SSH_AGENT_PID",   "GPG_AGENT_INFO"};

bool contains(const auto& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  // The array ends with a null pointer, and environ itself can be null, as after clearenv.
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

bool is_provider_key_variable(std::string_view name) { return contains(kProviderKeys, name); }

bool is_secret_variable(std::string_view name) {
  if (is_provider_key_variable(name)) return true;
  std::string upper(name);
  for (char& c : upper) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&upper](std::string_view word) { return upper.contains(word); });
}

// Unlike the secret words, these names must match whole and in this letter case.
bool is_desktop_socket_variable(std::string_view name) {
  return contains(kDesktopSocketVariables, name);
}

// Without a '=', find returns npos and the whole entry is the name.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string_view variable_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& entry : env) {
    const std::string_view text(entry);
    // The size check keeps the index in range, and the '=' stops HOME from matching "HOMEDIR=/x".
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      // The first match wins; the view points into env, so it must not outlive that string.
      return text.substr(name.size() + 1);
    }
  }
  return {};
}

std::vector<std::string> without_secrets(const std::vector<std::string>& env) {
  std::vector<std::string> kept;
  for (const auto& entry : env) {
    if (!is_secret_variable(variable_name(entry))) kept.push_back(entry);
  }
  return kept;
}

}  // namespace tavolen::sandboxing
