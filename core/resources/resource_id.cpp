/*
 * Builds and reads the texts that name resources, their kinds and their groups.
 */
#include "core/resources/resource_id.h"

#include "base/utf8.h"

namespace tavolen::core::resources {

std::string_view to_text(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Browser:
      return "browser";
    case ResourceKind::Terminal:
      return "terminal";
    case ResourceKind::File:
      // File shares the final return, so each path through the function yields a text.
      break;
  }
  return "file";
}

std::optional<ResourceKind> kind_from_text(std::string_view text) {
  if (text == "browser") return ResourceKind::Browser;
  if (text == "terminal") return ResourceKind::Terminal;
  if (text == "file") return ResourceKind::File;
  return std::nullopt;
}

ResourceId ResourceId::for_file(std::string_view path_text) {
  // The path is added unchanged: "/v/a.md" becomes "file//v/a.md", with both slashes.
  return ResourceId("file/" + std::string(path_text));
}

ResourceId ResourceId::for_file_path(const std::filesystem::path& path) {
  return for_file(base::to_lossy_utf8(path.native()));
}

ResourceId ResourceId::for_terminal(std::uint64_t number) {
  return ResourceId("terminal/" + std::to_string(number));
}

ResourceId ResourceId::for_browser_tab(std::uint64_t number) {
  return ResourceId("browser.tab/" + std::to_string(number));
}

// Uses the creator, not the owner, so the group can outlast a change of owner: "agent:root" and
// Browser give "agent:root/browser".
std::string group_id(const protocol::AgentId& creator, ResourceKind kind) {
  std::string group(creator.str());
  group += '/';
  group += to_text(kind);
  return group;
}

}  // namespace tavolen::core::resources
