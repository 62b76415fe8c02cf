#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavolen::core::projects {

// A project as its row and folder stand.
struct Project {
  std::string space;
  std::string slug;
  std::string name;
  std::filesystem::path root;  // the folder for the row's status
  bool is_archived = false;
  bool is_agent_created = false;
  bool root_exists = false;  // when the record was made

  friend bool operator==(const Project&, const Project&) = default;
};

// A project with its overview.
struct ProjectDetail {
  std::string space;
  std::string slug;
  std::string name;
  std::optional<std::string> description;  // the overview's goal, trimmed; never empty
  std::optional<std::string> overview_body;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_active_at;
  bool is_archived = false;
  bool is_agent_created = false;

  friend bool operator==(const ProjectDetail&, const ProjectDetail&) = default;
};

}  // namespace tavolen::core::projects
