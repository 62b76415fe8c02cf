/*
 * Moves files and folder trees to a new place, records in Markdown files where they came from, and
 * also checks and measures paths. A folder move walks its entries and hands each regular file to
 * the single-file move, which refuses a taken or out-of-bounds destination, then renames or
 * copies, then stamps. A problem with one item becomes an entry in the caller's skipped list and
 * the walk goes on. Nothing is rolled back, so a folder may end up partly moved.
 */
#include "core/projects/file_moves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/vault/atomic_file.h"
#include "core/vault/text_file.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::projects {

namespace fs = std::filesystem;
using workspace::PathComponent;

namespace {

std::string error_text(const std::error_code& error) { return IoError::from(error).message; }

// Skip entries end up in JSON, whose strings must be UTF-8, while a POSIX file name may hold other
// bytes.
std::string display(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

// Looks at the last dot only and ignores case: "a.tar.MD" counts. A leading dot starts a hidden
// name and not an extension, so ".md" does not.
bool is_markdown(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return base::equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "md");
}

// Something exists at the path; a link counts, even one that leads nowhere
// (writing through it would create a file where it points).
bool taken(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool escapes(const fs::path& destination, const Provenance& provenance) {
  if (provenance.boundary.empty()) return false;
  // The destination usually does not exist yet, hence the best-effort resolving. Only the
  // destination is resolved here; the boundary is used as given.
  return !workspace::path_lies_under(workspace::canonicalize_best_effort(destination),
                                     provenance.boundary);
}

struct MarkdownParts {
  std::optional<std::string> frontmatter;
  std::string body;
};

// The frontmatter between an opening "---\n" and the first following
// "\n---\n" (or a final "\n---"), after an optional byte-order mark.
MarkdownParts split_for_stamp(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("---\n")) return {std::nullopt, std::string(text)};
  // The search starts at 3, the newline that ends the opening fence, so that an empty frontmatter
  // is found. In "---\n---\nbody" the match is at 3, before begin at 4, which gives an empty
  // frontmatter and the body from 3 + 5 = 8.
  const std::size_t close = text.find("\n---\n", 3);
  if (close != std::string_view::npos) {
    const std::size_t begin = 4;
    const std::string frontmatter =
        close > begin ? std::string(text.substr(begin, close - begin)) : "";
    return {frontmatter, std::string(text.substr(close + 5))};
  }
  // Eight is the opening fence plus "\n---", four bytes each; anything shorter would make size() -
  // 8 wrap around. "---\na: 1\n---" has 12 bytes, so the frontmatter is the 4 bytes "a: 1".
  if (text.size() >= 8 && text.ends_with("\n---")) {
    return {std::string(text.substr(4, text.size() - 8)), ""};
  }
  return {std::nullopt, std::string(text)};
}

// Writes the provenance keys into the file's frontmatter. A frontmatter that
// is not YAML leaves the file as it is.
std::expected<void, Error> stamp(const fs::path& file, const Provenance& provenance) {
  MarkdownParts parts = split_for_stamp(TRY(vault::read_text_file(file)));
  yaml::YamlMapping mapping;
  if (parts.frontmatter) {
    auto parsed = yaml::yaml_mapping_from_str(*parts.frontmatter);
    // Reported as success, so the file still counts as moved, only without a stamp.
    if (!parsed) return {};
    mapping = std::move(*parsed);
  }
  // Values from an earlier promotion are replaced, and the other keys in the mapping stay.
  mapping.insert_or_assign("promoted_from", yaml::YamlValue::text(provenance.promoted_from));
  mapping.insert_or_assign("promoted_at", yaml::YamlValue::text(provenance.promoted_at));
  const auto frontmatter_text = yaml::yaml_to_string(mapping);
  if (!frontmatter_text) {
    return std::unexpected(Error::internal("serialize provenance frontmatter: " +
                                           frontmatter_text.error().to_string()));
  }
  // Relies on the serialized mapping ending in a newline, which puts the closing fence on a line
  // of its own.
  return vault::write_file_atomically(file, "---\n" + *frontmatter_text + "---\n" + parts.body);
}

// rename(2), else copy and remove the source.
std::expected<void, std::error_code> move_file(const fs::path& source,
                                               const fs::path& destination) {
  // On POSIX, rename replaces an existing file without an error, so the caller has to check
  // taken() first. It also fails between file systems, which is the usual need for the copy below.
  if (std::rename(source.c_str(), destination.c_str()) == 0) return {};
  std::error_code error;
  fs::copy_file(source, destination, fs::copy_options::none, error);
  // The source is removed only after the copy succeeded, so a failed copy leaves it in place.
  if (!error) fs::remove(source, error);
  if (error) return std::unexpected(error);
  return {};
}

}  // namespace

std::expected<fs::path, Error> validate_relative_path(std::string_view text) {
  if (text.empty()) return std::unexpected(Error::invalid_params("empty path"));
  fs::path path(text);
  // Judges each component by itself and not the path as a whole: "a/../b" is refused although it
  // would end up inside, while "a..b" is an ordinary name.
  for (const PathComponent& component : workspace::components_of(path)) {
    if (component.kind == PathComponent::Kind::Root) {
      return std::unexpected(
          Error::invalid_params("absolute path not allowed: " + std::string(text)));
    }
    if (component.kind == PathComponent::Kind::Parent) {
      return std::unexpected(
          Error::invalid_params("path escapes the project root: " + std::string(text)));
    }
  }
  return path;
}

std::uint64_t path_size(const fs::path& path) {
  std::error_code error;
  // Asks about the link itself, so a link back to a parent folder cannot send the recursion round
  // in circles.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return 0;
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
  }
  if (!fs::is_directory(status)) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator entries(path, error);
  if (error) return 0;
  for (const fs::directory_entry& entry : entries) total += path_size(entry.path());
  return total;
}

bool move_file_with_provenance(const fs::path& source, const fs::path& destination,
                               const std::string& shown, const Provenance& provenance,
                               std::vector<SkippedMove>& skipped) {
  if (taken(destination)) {
    skipped.push_back({shown, "destination already exists"});
    return false;
  }
  // Has to precede create_directories, which would otherwise follow a link and make folders beyond
  // the boundary.
  if (escapes(destination, provenance)) {
    skipped.push_back({shown, std::string(kDestinationEscapes)});
    return false;
  }
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) {
    skipped.push_back({shown, "create destination failed: " + error_text(error)});
    return false;
  }
  if (auto moved = move_file(source, destination); !moved) {
    skipped.push_back({shown, "move failed: " + error_text(moved.error())});
    return false;
  }
  if (!is_markdown(destination)) return true;
  // By now the file is at its destination and stays there if the stamp fails. False merely keeps
  // it out of the count, and the reason says that it did move.
  if (auto stamped = stamp(destination, provenance); !stamped) {
    skipped.push_back(
        {shown, "moved, but provenance stamp failed: " + stamped.error().to_string()});
    return false;
  }
  return true;
}

// Works depth first: an emptied sub-folder is gone before its parent is tried. The final removal
// deletes only an empty folder, and its failure is ignored.
std::size_t move_dir_with_provenance(const fs::path& source, const fs::path& destination,
                                     const fs::path& relative, const Provenance& provenance,
                                     std::vector<SkippedMove>& skipped) {
  // Repeated for each sub-folder, since a name in the source may match a link already present in
  // the destination.
  if (escapes(destination, provenance)) {
    skipped.push_back({display(relative), std::string(kDestinationEscapes)});
    return 0;
  }
  std::error_code error;
  // An existing folder is no error here, which is what makes merging possible.
  fs::create_directories(destination, error);
  if (error) {
    skipped.push_back({display(relative), "create destination failed: " + error_text(error)});
    return 0;
  }
  fs::directory_iterator entries(source, error);
  if (error) {
    skipped.push_back({display(relative), "read source failed: " + error_text(error)});
    return 0;
  }
  // Names first: the folder changes while its entries move out.
  std::vector<fs::path> names;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    names.push_back(entries->path().filename());
  }
  std::size_t moved = 0;
  for (const fs::path& name : names) {
    const fs::path child_source = source / name;
    const fs::path child_destination = destination / name;
    const fs::path child_relative = relative / name;
    // Takes the entry's own type, so a link to a folder is skipped and not walked into.
    const fs::file_status status = fs::symlink_status(child_source, error);
    if (error) {
      skipped.push_back({display(child_relative), "stat failed: " + error_text(error)});
    } else if (fs::is_directory(status)) {
      // Only files count: one file here plus a sub-folder with two gives 1 + 2 = 3.
      moved += move_dir_with_provenance(child_source, child_destination, child_relative, provenance,
                                        skipped);
    } else if (fs::is_regular_file(status)) {
      if (move_file_with_provenance(child_source, child_destination, display(child_relative),
                                    provenance, skipped)) {
        ++moved;
      }
    } else if (fs::is_symlink(status)) {
      skipped.push_back({display(child_relative), "symlink not followed"});
    } else {
      skipped.push_back({display(child_relative), "special file not moved"});
    }
  }
  // Still holding skipped entries: the folder stays.
  fs::remove(source, error);
  return moved;
}

}  // namespace tavolen::core::projects
