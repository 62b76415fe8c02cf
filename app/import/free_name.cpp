/*
 * Finds an unused name in a directory by trying the plain name, then numbered ones from 2 upwards.
 * unique_destination only looks and returns a path, so the name may be taken before the caller
 * uses it. The claim functions go on to create the file or folder through claim_first_free, where
 * EEXIST from the kernel settles a race.
 */
#include "app/import/free_name.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/utf8.h"

namespace tavolen::app::import {

namespace fs = std::filesystem;

namespace {

// Whether the path can be inspected (following links): such a name is taken.
bool name_is_taken(const fs::path& candidate) {
  // A failed stat counts as free, even for a dangling link or a directory that can't be searched;
  // in a claim, the creation then meets the link as EEXIST or reports the real error.
  struct stat info {};
  return ::stat(candidate.c_str(), &info) == 0;
}

// Tries the plain name and then the numbered ones; `create` answers 0 when
// it made the candidate, EEXIST when the name was taken meanwhile, or another
// errno, which ends the search.
template <class Create>
std::expected<fs::path, base::Error> claim_first_free(const fs::path& directory,
                                                      const std::string& name, Create create) {
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = directory / (n == 1 ? name : numbered_name(name, n));
    if (name_is_taken(candidate)) continue;
    const int failure = create(candidate);
    if (failure == 0) return candidate;
    if (failure != EEXIST)
      return std::unexpected(base::Error::io(base::IoError::from_errno(failure)));
  }
}

}  // namespace

std::string numbered_name(const std::string& name, std::uint64_t n) {
  const std::string number = std::to_string(n);
  const auto dot = name.rfind('.');
  // In ".." the last dot is at index 1, so the dot == 0 test would miss it and the name needs its
  // own check.
  if (name == ".." || dot == std::string::npos || dot == 0) return name + " " + number;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return name + " " + number;
  // For "archive.tar.gz" and 2 the dot is at index 11, giving "archive.tar" + " 2" + ".gz". An
  // empty extension keeps its dot, so "data." becomes "data 2.".
  return name.substr(0, dot) + " " + number + "." + std::string(extension);
}

fs::path unique_destination(const fs::path& directory, const std::string& name) {
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = directory / (n == 1 ? name : numbered_name(name, n));
    if (!name_is_taken(candidate)) return candidate;
  }
}

std::expected<ClaimedFile, base::Error> claim_free_file(const fs::path& directory,
                                                        const std::string& name, mode_t mode) {
  // Declared outside the lambda so that the descriptor opened for the winning candidate outlives
  // the search and moves into the result.
  base::FileDescriptor fd;
  auto claimed = claim_first_free(directory, name, [&](const fs::path& candidate) {
    const int raw =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw < 0) return errno;
    fd = base::FileDescriptor(raw);
    return 0;
  });
  if (!claimed) return std::unexpected(std::move(claimed).error());
  return ClaimedFile{std::move(*claimed), std::move(fd)};
}

std::expected<fs::path, base::Error> claim_free_folder(const fs::path& directory,
                                                       const std::string& name) {
  return claim_first_free(directory, name, [](const fs::path& candidate) {
    return ::mkdir(candidate.c_str(), 0777) == 0 ? 0 : errno;
  });
}

}  // namespace tavolen::app::import
