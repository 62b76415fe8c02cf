#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ids.h"

namespace tavolen::core::resources {

// The kind of an owned resource, stored as "browser", "terminal" or "file".
enum class ResourceKind : std::uint8_t { Browser = 0, Terminal = 1, File = 2 };

std::string_view to_text(ResourceKind kind);
// Exactly one of the three texts (case-sensitive), else none.
std::optional<ResourceKind> kind_from_text(std::string_view text);

// The key of a resource, with its kind as a namespace: "file/<path>",
// "terminal/<n>", "browser.tab/<n>". Compared byte for byte.
class ResourceId {
 public:
  ResourceId() = default;
  explicit ResourceId(std::string text) : text_(std::move(text)) {}

  static ResourceId for_file(std::string_view path_text);
  // The path as text, invalid UTF-8 shown as U+FFFD.
  static ResourceId for_file_path(const std::filesystem::path& path);
  static ResourceId for_terminal(std::uint64_t number);
  static ResourceId for_browser_tab(std::uint64_t number);

  const std::string& str() const { return text_; }

  friend bool operator==(const ResourceId&, const ResourceId&) = default;
  friend std::strong_ordering operator<=>(const ResourceId&, const ResourceId&) = default;

 private:
  std::string text_;
};

// Who created a resource, who may write it now, and its ownership group
// (creator + "/" + kind text, fixed when the resource is recorded).
struct ResourceEntry {
  protocol::AgentId created_by;
  protocol::AgentId owner;
  std::string group;
  ResourceKind kind = ResourceKind::File;

  friend bool operator==(const ResourceEntry&, const ResourceEntry&) = default;
};

// The group id of resources of a kind created by an actor.
std::string group_id(const protocol::AgentId& creator, ResourceKind kind);

}  // namespace tavolen::core::resources
