/*
 * Writes the results of the spaces, projects and export methods as JSON objects. List responses go
 * through `items_of`, which calls the `to_json` overload of each item, and optional members go
 * through `value_or_null`. Flags and enums that a client sees as words are turned into strings
 * here, so those strings are part of the wire format.
 */
#include "protocol/places/place_results.h"

namespace tavolen::protocol {

using jsonrpc::Value;

namespace {

// Keeps the member in the object when there is no value, so a client finds the same set of names
// each time.
template <class T>
Value value_or_null(const std::optional<T>& value) {
  return value ? Value(*value) : Value(nullptr);
}

// An empty vector gives an empty array, and the items keep their order.
template <class T>
Value items_of(const std::vector<T>& items) {
  Value written = Value::array();
  for (const auto& item : items) written.push_back(to_json(item));
  return written;
}

}  // namespace

Value to_json(SpaceOrigin origin) {
  switch (origin) {
    case SpaceOrigin::kVaultManaged:
      return "vault_managed";
    case SpaceOrigin::kExternalCreated:
      return "external_created";
    case SpaceOrigin::kImportedInPlace:
      return "imported_in_place";
  }
  // Reached only when `origin` holds a value outside the named enumerators; it is then written as
  // null.
  return nullptr;
}

Value to_json(const PromoteCandidate& candidate) {
  return Value{{"path", candidate.path},
               {"kind", candidate.kind == CandidateKind::kFile ? "file" : "dir"},
               {"size", candidate.size},
               {"modifiedAt", value_or_null(candidate.modified_at)}};
}

Value to_json(const SpaceItem& item) {
  return Value{{"slug", item.slug},
               {"name", item.name},
               {"path", item.path},
               {"origin", to_json(item.origin)},
               {"status", item.archived ? "archived" : "active"},
               {"active", item.active},
               {"rootExists", item.root_exists},
               {"icon", value_or_null(item.icon)},
               {"theme", value_or_null(item.theme)},
               {"flavors", value_or_null(item.flavors)},
               {"goal", value_or_null(item.goal)}};
}

Value to_json(const SpacesListResponse& response) {
  return Value{{"items", items_of(response.items)}};
}

// Both "spaces/create" and "spaces/import" answer with this one member.
Value to_json(const SpaceCreatedResponse& response) { return Value{{"slug", response.slug}}; }

Value to_json(const SpacesActivateResponse& response) {
  return Value{{"slug", response.slug}, {"name", response.name}};
}

Value to_json(const ProjectItem& item) {
  return Value{{"space", item.space},
               {"slug", item.slug},
               {"name", item.name},
               {"path", item.path},
               {"status", item.archived ? "archived" : "active"},
               {"origin", item.agent_created ? "agent_created" : "user_created"},
               {"rootExists", item.root_exists}};
}

Value to_json(const ProjectsListResponse& response) {
  return Value{{"items", items_of(response.items)}};
}

Value to_json(const ProjectsCreateResponse& response) {
  return Value{{"space", response.space}, {"slug", response.slug}};
}

Value to_json(const ProjectsCandidatesResponse& response) {
  return Value{{"items", items_of(response.items)}};
}

Value to_json(const ExportFolderResponse& response) {
  return Value{{"dest", response.dest}, {"written", response.written}};
}

// The fixed `format` member sets this apart from the folder result, which carries `written`
// instead.
Value to_json(const ExportArchiveResponse& response) {
  return Value{{"dest", response.dest}, {"format", "archive"}};
}

}  // namespace tavolen::protocol
