#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tavolen::core::ui_layout {

// The fields of a record in declared order, which is also the order of its
// array form. Required fields come first.
struct FieldRule {
  std::string_view key;
  bool required;
};

struct RecordShape {
  std::string_view name;  // "Node" in "struct Node with 4 elements"
  std::span<const FieldRule> fields;

  std::optional<std::size_t> find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) return i;
    }
    return std::nullopt;
  }

  // How many leading array elements the record needs.
  std::size_t required_count() const {
    std::size_t count = 0;
    while (count < fields.size() && fields[count].required) ++count;
    return count;
  }
};

inline constexpr FieldRule kNodeFields[] = {
    {"id", true}, {"kind", true}, {"props", false}, {"children", false}};
inline constexpr FieldRule kLayoutFields[] = {{"root", true}};
inline constexpr FieldRule kSnapshotFields[] = {{"version", true},
                                                {"created_at_ms", true},
                                                {"reason", true},
                                                {"patch", true},
                                                {"layout", true}};

inline constexpr RecordShape kNodeShape{"Node", kNodeFields};
inline constexpr RecordShape kLayoutShape{"UiLayout", kLayoutFields};
inline constexpr RecordShape kSnapshotShape{"Snapshot", kSnapshotFields};

// Field positions, named for the readers.
enum NodeField : std::size_t { kNodeId, kNodeKind, kNodeProps, kNodeChildren };
enum SnapshotField : std::size_t {
  kSnapshotVersion,
  kSnapshotCreatedAt,
  kSnapshotReason,
  kSnapshotPatch,
  kSnapshotLayout
};

}  // namespace tavolen::core::ui_layout
