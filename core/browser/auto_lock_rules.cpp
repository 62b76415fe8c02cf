#include "core/browser/auto_lock_rules.h"

#include <yaml-cpp/yaml.h>

#include <system_error>

#include "base/file.h"
#include "base/try.h"

namespace tavolen::core::browser {
namespace {

void emit_rule_list(YAML::Emitter& out, std::string_view key,
                    const std::vector<std::string>& items) {
  out << YAML::Key << std::string(key) << YAML::Value << YAML::BeginSeq;
  for (const auto& item : items) out << item;
  out << YAML::EndSeq;
}

// Anything at the path, a dangling link included; a check that fails
// counts as nothing there (the exclusive write decides then).
bool auto_lock_name_taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

AutoLockRules AutoLockRules::default_seed() {
  return {
      .selectors =
          {
              "input[type=password]",
              R"(input[autocomplete~="password"])",
              R"(input[autocomplete~="cc-number"])",
              R"(input[autocomplete~="cc-csc"])",
              ".__PrivateStripeElement",
              R"(iframe[name^="__privateStripeFrame"])",
              "#checkout_form input",
          },
      .domains =
          {
              // Sign-in hosts of identity providers.
              "accounts.google.com",
              "login.microsoftonline.com",
              "appleid.apple.com",
              // A code host's sign-in page.
              "github.com/login",
              // Banks and brokerages.
              "chase.com",
              "bankofamerica.com",
              "wellsfargo.com",
              "schwab.com",
              "fidelity.com",
              // A cryptocurrency exchange.
              "coinbase.com",
          },
  };
}

std::expected<std::string, std::string> AutoLockRules::serialize() const {
  YAML::Emitter out;
  out << YAML::BeginMap;
  emit_rule_list(out, "selectors", selectors);
  emit_rule_list(out, "domains", domains);
  out << YAML::EndMap;
  if (!out.good()) return std::unexpected(out.GetLastError());
  return std::string(out.c_str()) + "\n";
}

std::expected<bool, Error> seed_auto_lock_rules(const std::filesystem::path& directory) {
  const auto path = directory / kAutoLockFileName;
  if (auto_lock_name_taken(path)) return false;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return std::unexpected(Error::io(error));
  auto text = AutoLockRules::default_seed().serialize();
  if (!text) return std::unexpected(Error::internal("serialize auto-lock seed: " + text.error()));
  // Put in place only while the name is free: a file or folder that
  // appeared since the check is left as it is.
  return base::create_file_if_absent(path, *text, 0666);
}

}  // namespace tavolen::core::browser
