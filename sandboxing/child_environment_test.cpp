/*
 * Checks the classification of variable names, the filtering built on it, and the splitting of
 * entries into name and value.
 */
#include "sandboxing/child_environment.h"

#include <gtest/gtest.h>

namespace tavolen::sandboxing {
namespace {

TEST(ChildEnvironment, WithholdsEveryVariableThatMayHoldASecret) {
  // A word counts anywhere in the name, so AWS_ACCESS_KEY_ID matches through ACCESS_KEY, while KEY
  // and PASS are only parts of listed words and do not match.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ANTHROPIC_API_KEY", true},
      {"OPENAI_API_KEY", true},
      {"GEMINI_API_KEY", true},
      {"GOOGLE_API_KEY", true},
      {"AWS_SECRET_ACCESS_KEY", true},
      {"AWS_ACCESS_KEY_ID", true},
      {"GITHUB_TOKEN", true},
      {"ANTHROPIC_AUTH_TOKEN", true},
      {"HF_TOKEN", true},
      {"db_password", true},
      {"Azure_Credentials", true},
      {"npm_config_secret", true},
      {"my_api_key", true},
      {"PATH", false},
      {"HOME", false},
      {"LANG", false},
      {"TAVOLEN_SANDBOX", false},
      {"SSH_AUTH_SOCK", false},
      {"KEY", false},
      {"PASS", false},
  };
  for (const auto& [name, secret] : cases) EXPECT_EQ(is_secret_variable(name), secret) << name;

  // "GITHUB_TOKEN" has no '=' and is dropped by its whole text; "=odd" has an empty name, which
  // holds no secret word, and stays.
  EXPECT_EQ(without_secrets({"PATH=/bin", "HF_TOKEN=x", "LANG=C", "GITHUB_TOKEN", "=odd"}),
            (std::vector<std::string>{"PATH=/bin", "LANG=C", "=odd"}));
}

TEST(ChildEnvironment, KnowsTheDesktopsSocketVariablesAndReadsValues) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                           "SSH_AUTH_SOCK", "SSH_AGENT_PID", "GPG_AGENT_INFO"}) {
    EXPECT_TRUE(is_desktop_socket_variable(name)) << name;
  }
  EXPECT_FALSE(is_desktop_socket_variable("XDG_RUNTIME_DIR"));
  EXPECT_FALSE(is_desktop_socket_variable("HOME"));

  // HOMEDIR stands before HOME so that a plain prefix match would stop at the wrong entry.
  const std::vector<std::string> env = {"HOMEDIR=/x", "HOME=/home/u", "EMPTY=", "PATH=/bin"};
  EXPECT_EQ(variable_value(env, "HOME"), "/home/u");
  // A variable set to nothing and one that is not set read the same.
  EXPECT_EQ(variable_value(env, "EMPTY"), "");
  EXPECT_EQ(variable_value(env, "NONE"), "");
  EXPECT_EQ(variable_name("A=b=c"), "A");
}

}  // namespace
}  // namespace tavolen::sandboxing
