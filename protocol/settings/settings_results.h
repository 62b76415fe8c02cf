#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the credential, settings and profile methods, each
// written into a JSON object whose members reach the wire in byte order of
// their names.

// Where a provider's key comes from: "env", "stored" or "none".
struct CredentialStatus {
  bool configured = false;
  std::string source;
};

// The result of "auth/status": each provider, and Anthropic's status again
// at the top for the callers that know one provider.
struct AuthStatusResponse {
  CredentialStatus anthropic;
  CredentialStatus openai;
  CredentialStatus gemini;
};

// The result of "config/get": the value is null when unset.
struct ConfigGetResponse {
  std::string key;
  jsonrpc::Value value;
};

struct FeatureFlagItem {
  std::string name;
  std::string label;
  std::string description;
  bool enabled = false;
};

// The result of "flags/list"; no flag needs a restart.
struct FlagsListResponse {
  std::vector<FeatureFlagItem> items;
};

// The result of "identity/get": the three sections of the user's profile.
struct IdentityGetResponse {
  std::string identity;
  std::string preferences;
  std::string pinned_context;
};

// The result of "permissionProfile/list": each profile's summary.
struct PermissionProfilesResponse {
  std::vector<jsonrpc::Value> profiles;
};

struct SlashCommandItem {
  std::string name;
  std::string help;
};

// The result of "slash/commands".
struct SlashCommandsResponse {
  std::vector<SlashCommandItem> commands;
};

// The result of "skills/list": each skill's summary and the number of
// skills that failed to parse.
struct SkillsListResponse {
  std::vector<jsonrpc::Value> items;
  std::uint64_t errors = 0;
};

// The result of "workspace/scopes": the vault root ("" without one).
struct WorkspaceScopesResponse {
  std::string global;
};

jsonrpc::Value to_json(const CredentialStatus& status);
jsonrpc::Value to_json(const AuthStatusResponse& response);
jsonrpc::Value to_json(const ConfigGetResponse& response);
jsonrpc::Value to_json(const FeatureFlagItem& item);
jsonrpc::Value to_json(const FlagsListResponse& response);
jsonrpc::Value to_json(const IdentityGetResponse& response);
jsonrpc::Value to_json(const PermissionProfilesResponse& response);
jsonrpc::Value to_json(const SlashCommandItem& item);
jsonrpc::Value to_json(const SlashCommandsResponse& response);
jsonrpc::Value to_json(const SkillsListResponse& response);
jsonrpc::Value to_json(const WorkspaceScopesResponse& response);

// A permission profile as the profile methods list it.
struct PermissionProfileSummary {
  std::string id;
  std::string approval;
  bool writable = false;
  bool network = false;
};

jsonrpc::Value to_json(const PermissionProfileSummary& summary);

}  // namespace tavolen::protocol
