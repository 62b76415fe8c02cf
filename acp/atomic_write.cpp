/*
 * Gives each write a fresh temporary name in the target's own directory and leaves the writing,
 * flushing and renaming to base. The group form first sets aside the writes whose path is refused,
 * passes the rest on together, then puts every result back at its write's position.
 */
#include "acp/atomic_write.h"

#include "acp/quoted.h"
#include "base/file.h"
#include "base/file_group.h"
#include "base/try.h"
#include "runtime/ulid.h"

namespace tavolen::acp {

namespace {

// The temporary file beside `path` that its new content is written to.
std::expected<std::filesystem::path, base::Error> temporary_beside(
    const std::filesystem::path& path) {
  // "/" is refused because nothing follows its root, while a bare "f" passes and gets a temporary
  // relative to the working directory.
  if (path.empty() || !path.has_relative_path()) {
    return std::unexpected(base::Error::io(
        base::IoError{std::make_error_code(std::errc::invalid_argument),
                      "path has no parent directory: " + quoted_form(path.native())}));
  }
  return path.parent_path() / (std::string(kTemporaryPrefix) + runtime::new_ulid().text());
}

}  // namespace

std::expected<void, base::Error> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes, bool durable) {
  const std::filesystem::path temporary = TRY(temporary_beside(path));
  return base::replace_file_through(temporary, path, bytes, 0666,
                                    durable ? base::Flush::kFileAndDirectory : base::Flush::kNone);
}

std::vector<std::expected<void, base::Error>> atomic_write_durably(
    std::span<const AtomicWrite> writes) {
  std::vector<std::expected<void, base::Error>> results(writes.size());
  std::vector<base::FileReplacement> group;
  std::vector<std::size_t> group_index;  // the write each replacement is
  for (std::size_t i = 0; i < writes.size(); ++i) {
    auto temporary = temporary_beside(writes[i].path);
    if (!temporary) {
      results[i] = std::unexpected(std::move(temporary).error());
      continue;
    }
    group.push_back({std::move(*temporary), writes[i].path, writes[i].bytes});
    group_index.push_back(i);
  }
  auto replaced = base::replace_files_durably(group, 0666);
  // With four writes of which the second is refused, group_index is {0, 2, 3}, so the result for
  // replaced[1] belongs at results[2].
  for (std::size_t k = 0; k < replaced.size(); ++k)
    results[group_index[k]] = std::move(replaced[k]);
  return results;
}

}  // namespace tavolen::acp
