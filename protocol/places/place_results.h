#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the spaces, projects and export methods. Each is written
// into a JSON object whose members reach the wire in byte order of their
// names; optional members of a space are written as null when absent.

enum class SpaceOrigin { kVaultManaged, kExternalCreated, kImportedInPlace };

enum class CandidateKind { kFile, kDir };

// A file or folder that could be promoted into a project.
struct PromoteCandidate {
  std::string path;
  CandidateKind kind = CandidateKind::kFile;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_at;  // written as null when unreadable
};

struct SpaceItem {
  std::string slug;
  std::string name;
  std::string path;
  SpaceOrigin origin = SpaceOrigin::kVaultManaged;
  bool archived = false;
  bool active = false;
  bool root_exists = false;
  std::optional<std::string> icon;
  std::optional<std::string> theme;
  std::optional<std::vector<std::string>> flavors;
  std::optional<std::string> goal;
};

// The result of "spaces/list".
struct SpacesListResponse {
  std::vector<SpaceItem> items;
};

// The result of "spaces/create" and "spaces/import": the new space's slug.
struct SpaceCreatedResponse {
  std::string slug;
};

// The result of "spaces/activate".
struct SpacesActivateResponse {
  std::string slug;
  std::string name;
};

struct ProjectItem {
  std::string space;
  std::string slug;
  std::string name;
  std::string path;
  bool archived = false;
  bool agent_created = false;
  bool root_exists = false;
};

// The result of "projects/list".
struct ProjectsListResponse {
  std::vector<ProjectItem> items;
};

// The result of "projects/create".
struct ProjectsCreateResponse {
  std::string space;
  std::string slug;
};

// The result of "projects/candidates".
struct ProjectsCandidatesResponse {
  std::vector<PromoteCandidate> items;
};

// The result of "export/create" into a folder: the folder and the number
// names of the items copied into it.
struct ExportFolderResponse {
  std::string dest;
  std::vector<std::string> written;
};

// The result of "export/create" into an archive.
struct ExportArchiveResponse {
  std::string dest;
};

jsonrpc::Value to_json(SpaceOrigin origin);
jsonrpc::Value to_json(const PromoteCandidate& candidate);
jsonrpc::Value to_json(const SpaceItem& item);
jsonrpc::Value to_json(const SpacesListResponse& response);
jsonrpc::Value to_json(const SpaceCreatedResponse& response);
jsonrpc::Value to_json(const SpacesActivateResponse& response);
jsonrpc::Value to_json(const ProjectItem& item);
jsonrpc::Value to_json(const ProjectsListResponse& response);
jsonrpc::Value to_json(const ProjectsCreateResponse& response);
jsonrpc::Value to_json(const ProjectsCandidatesResponse& response);
jsonrpc::Value to_json(const ExportFolderResponse& response);
jsonrpc::Value to_json(const ExportArchiveResponse& response);

}  // namespace tavolen::protocol
