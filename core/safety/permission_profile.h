#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandboxing/sandbox_policy.h"

namespace tavolen::core::safety {

// How network egress of tools is approved. The wire texts are what the
// interface stores under the setting "auto_approve_egress".
enum class EgressPosture : std::uint8_t {
  Open = 0,        // "open": approved without asking
  FirstTouch = 1,  // "first_touch": the first call to a host asks; the host is remembered
  Gated = 2,       // "gated": every call asks
};

const char* wire_text(EgressPosture posture);

// Reads a posture from its wire text, forgiving surrounding white space,
// letter case and "-" for "_"; none for any other text.
std::optional<EgressPosture> egress_posture_from_wire(std::string_view text);

// When a tool call needs the user's approval.
enum class ApprovalPolicy : std::uint8_t {
  Never = 0,
  OnFailure = 1,
  OnRequest = 2,
  UnlessTrusted = 3,
};

// "never", "onFailure", "onRequest", "unlessTrusted".
const char* wire_text(ApprovalPolicy policy);

// The sandbox part of a profile: what sandboxed commands may write and
// reach. The policy itself belongs to the sandbox, which runs it.
namespace sandbox = tavolen::sandboxing::sandbox;
using SandboxPolicy = tavolen::sandboxing::SandboxPolicy;

// What the interface lists of a profile.
struct PermissionProfileSummary {
  std::string id;
  std::string approval;
  bool writable = false;
  bool network = false;
  friend bool operator==(const PermissionProfileSummary&,
                         const PermissionProfileSummary&) = default;
};

// {"id", "approval", "writable", "network"}, members in this order.
nlohmann::ordered_json to_json(const PermissionProfileSummary& summary);

// The permissions in force for the tool calls of an agent.
struct PermissionProfile {
  std::string name;  // the built-in ones begin with ":"
  SandboxPolicy sandbox_policy;
  EgressPosture egress_posture = EgressPosture::FirstTouch;
  ApprovalPolicy approval_policy = ApprovalPolicy::OnFailure;

  // :read_only, :workspace and :workspace_strict, in this order.
  static std::vector<PermissionProfile> builtins(std::vector<std::filesystem::path> writable_roots);

  PermissionProfileSummary summary() const;

  // The sentence that tells the model which profile is active.
  std::string permission_context_body() const;

  friend bool operator==(const PermissionProfile&, const PermissionProfile&) = default;
};

}  // namespace tavolen::core::safety
