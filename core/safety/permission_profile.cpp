/*
 * Maps egress postures and approval policies to their wire texts, builds the three built-in
 * profiles and describes a profile to two readers. The interface gets summary(), which reduces the
 * sandbox variant to two flags and is turned into JSON by to_json. The model gets
 * permission_context_body(), which asks summary() whether to add the layout warning. Nothing here
 * keeps state between calls.
 */
#include "core/safety/permission_profile.h"

#include <utility>

#include "base/white_space.h"

namespace tavolen::core::safety {

const char* wire_text(EgressPosture posture) {
  switch (posture) {
    case EgressPosture::Open:
      return "open";
    case EgressPosture::FirstTouch:
      return "first_touch";
    case EgressPosture::Gated:
      return "gated";
  }
  // Reached only when the value is no enumerator, such as a cast integer.
  return "first_touch";
}

std::optional<EgressPosture> egress_posture_from_wire(std::string_view text) {
  // Only the ends are trimmed, so " First-Touch" becomes "first_touch" while "first touch" keeps
  // its blank and matches nothing.
  std::string word(base::trim_white_space(text));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  for (auto posture : {EgressPosture::Open, EgressPosture::FirstTouch, EgressPosture::Gated}) {
    if (word == wire_text(posture)) return posture;
  }
  return std::nullopt;
}

const char* wire_text(ApprovalPolicy policy) {
  switch (policy) {
    case ApprovalPolicy::Never:
      return "never";
    case ApprovalPolicy::OnFailure:
      return "onFailure";
    case ApprovalPolicy::OnRequest:
      return "onRequest";
    case ApprovalPolicy::UnlessTrusted:
      return "unlessTrusted";
  }
  return "onFailure";
}

nlohmann::ordered_json to_json(const PermissionProfileSummary& summary) {
  nlohmann::ordered_json out;
  out["id"] = summary.id;
  out["approval"] = summary.approval;
  out["writable"] = summary.writable;
  out["network"] = summary.network;
  return out;
}

std::vector<PermissionProfile> PermissionProfile::builtins(
    std::vector<std::filesystem::path> writable_roots) {
  std::vector<PermissionProfile> profiles;
  profiles.push_back(
      {":read_only", sandbox::ReadOnly{}, EgressPosture::FirstTouch, ApprovalPolicy::OnRequest});
  // The roots are copied here because the next profile still needs them; that one, the last user,
  // may move them.
  profiles.push_back({":workspace", sandbox::WorkspaceWrite{writable_roots, false},
                      EgressPosture::FirstTouch, ApprovalPolicy::OnRequest});
  profiles.push_back({":workspace_strict",
                      sandbox::WorkspaceWrite{std::move(writable_roots), false},
                      EgressPosture::FirstTouch, ApprovalPolicy::UnlessTrusted});
  return profiles;
}

PermissionProfileSummary PermissionProfile::summary() const {
  // Anything but ReadOnly counts as writable, even a WorkspaceWrite with no roots.
  const bool writable = !std::holds_alternative<sandbox::ReadOnly>(sandbox_policy);
  bool network = false;
  if (std::holds_alternative<sandbox::FullAccess>(sandbox_policy)) network = true;
  // WorkspaceWrite{{}, true} gives network true; ReadOnly matches neither test and stays false.
  if (const auto* workspace = std::get_if<sandbox::WorkspaceWrite>(&sandbox_policy)) {
    network = workspace->network_access;
  }
  return {name, wire_text(approval_policy), writable, network};
}

std::string PermissionProfile::permission_context_body() const {
  std::string body = "active permission profile: " + name;
  if (summary().writable) {
    body +=
        ". `.tavolen` directories are agent-managed layout — never rename, move, or delete them; "
        "explain that constraint if asked.";
  }
  return body;
}

}  // namespace tavolen::core::safety
