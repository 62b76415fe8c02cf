/*
 * Copies files and folder trees into a destination, deciding for an entry whether to copy it, skip
 * it with a reason or end the import. import_paths_to inspects a given path and hands it to
 * copy_file_into or copy_folder_into, which recurses through copy_dir_contents. One Walk passes by
 * reference through these calls and gathers copies, skips and what was made at the top level. A
 * skip counts as success; an error travels up to import_paths_to, which undoes the work recorded
 * in that Walk.
 */
#include "app/import/local_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/import/file_copy.h"
#include "app/import/free_name.h"
#include "base/file.h"
#include "base/utf8.h"

namespace tavolen::app::import {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run right after the failed call, before another call can change it.
base::Error last_io_error() { return base::Error::io(base::IoError::from_errno(errno)); }

std::string text_of(const fs::path& path) { return base::to_lossy_utf8(path.native()); }

// A name that is not valid UTF-8 does not count as hidden even with a leading dot; a file or
// folder so named is refused later as an unsupported name.
bool is_hidden_name(const std::optional<std::string>& name) {
  return name && !name->empty() && base::is_valid_utf8(*name) && name->front() == '.';
}

// The match is exact and case-sensitive: "target" is left out, "Target" is copied. Files are not
// checked against it.
bool is_generated_folder_name(const std::optional<std::string>& name) {
  return name && (*name == "node_modules" || *name == "target");
}

struct Walk {
  std::vector<ImportedItem> imported;
  std::vector<SkippedItem> skipped;
  // What this import made directly in the destination, for undoing a failed
  // import: every copy lies in one of them.
  std::vector<fs::path> made_at_top;
  int depth = 0;  // folders entered below the destination
};

// The error of an entry's copy, naming the entry: in a deep tree the
// system's text alone ("File name too long") says nothing of where.
base::Error failed_at(const fs::path& source, const base::Error& error) {
  std::string text = "cannot import " + text_of(source) + ": " + error.own_text();
  // An error that carries an I/O code keeps it and changes only its text, so callers can still
  // tell errors apart by code. The prefix is added once, where the error arises; the folders above
  // pass it on as it is.
  if (const base::IoError* io = error.io_error()) {
    return base::Error::io(base::IoError{io->code, std::move(text)});
  }
  return base::Error::with_text(error.kind(), std::move(text));
}

// Removes what a failed import made, newest first; what cannot be removed
// stays (the import's own error is what the caller hears of).
void undo_import(const Walk& walk) {
  for (auto made = walk.made_at_top.rbegin(); made != walk.made_at_top.rend(); ++made) {
    std::error_code ignored;
    // remove_all takes a folder's whole copied tree with it, and the error-code overload lets the
    // loop go on to the next item when a removal fails.
    fs::remove_all(*made, ignored);
  }
}

// Declared ahead because copy_folder_into and copy_dir_contents call each other.
std::expected<void, base::Error> copy_dir_contents(const fs::path& source, const fs::path& target,
                                                   Walk& walk);

// One regular file into `directory`, under the first free name.
std::expected<void, base::Error> copy_file_into(const fs::path& source, const fs::path& directory,
                                                Walk& walk) {
  const auto name = final_name(source);
  if (!name || !base::is_valid_utf8(*name)) {
    push_skipped(walk.skipped, source, skip_reason::kUnsupportedFileName);
    return {};
  }
  std::error_code source_error;
  std::error_code candidate_error;
  // Detects a source that already sits in the directory under this name: importing /v/a.md into /v
  // gives the same canonical path twice and is skipped instead of duplicated. When the name is
  // still free, canonical fails for the candidate and the copy goes ahead.
  const fs::path canonical_source = fs::canonical(source, source_error);
  const fs::path canonical_candidate = fs::canonical(directory / *name, candidate_error);
  if (!source_error && !candidate_error && canonical_source == canonical_candidate) {
    push_skipped(walk.skipped, source, skip_reason::kAlreadyInVault);
    return {};
  }
  // The file is opened before a name is claimed, without following a link
  // that took the entry's place since it was inspected.
  auto input = base::FileDescriptor::open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!input) return std::unexpected(failed_at(source, input.error()));
  struct stat info {};
  // The type is taken from the opened descriptor, since the path may name something else than when
  // lstat looked at it.
  if (::fstat(input->get(), &info) != 0) return std::unexpected(failed_at(source, last_io_error()));
  if (!S_ISREG(info.st_mode)) {
    push_skipped(walk.skipped, source, skip_reason::kNotRegularFile);
    return {};
  }
  auto target = claim_free_file(directory, *name);
  if (!target) return std::unexpected(failed_at(source, target.error()));
  auto copied = copy_file_data(input->get(), target->fd.get(), info);
  // The close is part of the copy: some file systems report a failed write only then.
  if (copied) copied = target->fd.close();
  if (!copied) {
    // A partial copy is not left behind under the name it claimed.
    std::error_code ignored;
    fs::remove(target->path, ignored);
    return std::unexpected(failed_at(source, copied.error()));
  }
  // Recorded only after success, as a failed copy has removed its own file above. Below the top
  // level the enclosing folder's record covers it.
  if (walk.depth == 0) walk.made_at_top.push_back(target->path);
  walk.imported.push_back({text_of(target->path), text_of(source)});
  return {};
}

// A folder met at the top level or inside another: skipped with its reason,
// or copied under the first free name in `directory`.
std::expected<void, base::Error> copy_folder_into(const fs::path& source,
                                                  const std::optional<std::string>& name,
                                                  const fs::path& directory, Walk& walk) {
  if (is_generated_folder_name(name)) {
    push_skipped(walk.skipped, source, skip_reason::kGenerated);
  } else if (contains_vault(source, directory)) {
    push_skipped(walk.skipped, source, skip_reason::kContainsVault);
  } else if (!name || !base::is_valid_utf8(*name)) {
    push_skipped(walk.skipped, source, skip_reason::kUnsupportedFolderName);
  } else {
    auto target = claim_free_folder(directory, *name);
    if (!target) return std::unexpected(failed_at(source, target.error()));
    // Recorded before the contents are copied, so that a failure deeper down still removes the
    // half-filled folder.
    if (walk.depth == 0) walk.made_at_top.push_back(*target);
    ++walk.depth;
    auto copied = copy_dir_contents(source, *target, walk);
    --walk.depth;
    return copied;
  }
  return {};
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry names of a folder opened without following a link; any error
// of the listing fails it.
std::expected<std::vector<std::string>, base::Error> list_names(const fs::path& folder,
                                                                bool skip_unreadable) {
  auto fd = base::FileDescriptor::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return std::unexpected(std::move(fd).error());
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd->get()));
  if (!dir) return std::unexpected(last_io_error());
  // On success fdopendir takes over the descriptor and closedir closes it; without the release it
  // would be closed twice. If fdopendir fails, fd still owns and closes it.
  fd->release();
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error. Clearing errno first is what lets the
    // check below tell them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno == 0) break;
      if (skip_unreadable) continue;
      return std::unexpected(last_io_error());
    }
    const std::string_view name = entry->d_name;
    // Following "." or ".." would lead the walk back into the same folder or up to its parent.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::expected<void, base::Error> copy_dir_contents(const fs::path& source, const fs::path& target,
                                                   Walk& walk) {
  // The listing is complete and its descriptor closed before anything is copied, so a deep tree
  // does not hold one open descriptor per level.
  auto names = list_names(source, false);
  if (!names) return std::unexpected(failed_at(source, names.error()));
  // Sorting by the bytes of the path makes the result independent of the listing's order; "B.md"
  // comes before "a.md".
  std::vector<fs::path> entries;
  entries.reserve(names->size());
  for (const auto& name : *names) entries.push_back(source / name);
  // A directory's names are distinct, so no order between equals is kept.
  std::ranges::sort(entries,
                    [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const auto& entry : entries) {
    const auto name = final_name(entry);
    // The name is judged before lstat, so a hidden link in a folder is reported as hidden, while
    // import_paths_to reports one given directly as a symlink.
    if (is_hidden_name(name)) {
      push_skipped(walk.skipped, entry, skip_reason::kHidden);
      continue;
    }
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
      push_skipped(walk.skipped, entry, skip_reason::kCouldNotRead);
      continue;
    }
    // A default-made expected holds success, so the branches that merely skip leave it as it is
    // and the loop goes on.
    std::expected<void, base::Error> done;
    if (S_ISDIR(info.st_mode)) {
      done = copy_folder_into(entry, name, target, walk);
    } else if (S_ISREG(info.st_mode)) {
      done = copy_file_into(entry, target, walk);
    } else if (S_ISLNK(info.st_mode)) {
      push_skipped(walk.skipped, entry, skip_reason::kSymlink);
    } else {
      push_skipped(walk.skipped, entry, skip_reason::kNotRegularFile);
    }
    if (!done) return done;
  }
  return {};
}

}  // namespace

// Strips trailing "/" and "/." in turn until neither is left: "/a/b/./" becomes "/a/b/.", then
// "/a/b", and yields "b". "/" keeps its one character, leaving an empty name after the slash,
// hence none.
std::optional<std::string> final_name(const fs::path& path) {
  std::string_view text = path.native();
  for (;;) {
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    if (text.size() > 2 && text.ends_with("/.")) {
      text.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

bool contains_vault(const fs::path& folder, const fs::path& destination) {
  std::error_code error;
  const fs::path canonical_folder = fs::canonical(folder, error);
  if (error) return false;
  const fs::path canonical_destination = fs::canonical(destination, error);
  if (error) return false;
  // The folder contains the destination when its components run out first: /a/b against /a/b/c is
  // true, and so are equal paths. /a/b against /a/bc differs in the last component and is false,
  // where a plain text prefix would match.
  const auto [folder_end, destination_end] =
      std::mismatch(canonical_folder.begin(), canonical_folder.end(), canonical_destination.begin(),
                    canonical_destination.end());
  return folder_end == canonical_folder.end();
}

// Hidden names and links are included; the skip rules apply when paths are imported, not here.
std::expected<std::vector<std::string>, base::Error> folder_entries(const fs::path& folder) {
  auto names = list_names(folder, true);
  if (!names) return std::unexpected(std::move(names).error());
  std::vector<std::string> paths;
  paths.reserve(names->size());
  for (const auto& name : *names) paths.push_back((folder / name).native());
  return paths;
}

std::expected<ImportResult, base::Error> import_paths_to(const std::vector<std::string>& paths,
                                                         const fs::path& destination) {
  Walk walk;
  for (const auto& given : paths) {
    const fs::path path(given);
    const auto name = final_name(path);
    struct stat info {};
    std::expected<void, base::Error> done;
    // lstat does not follow a link, so the link itself is seen and skipped. A path that cannot be
    // inspected is a skip too and does not end the import.
    if (::lstat(path.c_str(), &info) != 0) {
      push_skipped(walk.skipped, path, skip_reason::kCouldNotRead);
    } else if (S_ISLNK(info.st_mode)) {
      push_skipped(walk.skipped, path, skip_reason::kSymlink);
    } else if (is_hidden_name(name)) {
      push_skipped(walk.skipped, path, skip_reason::kHidden);
    } else if (S_ISREG(info.st_mode)) {
      done = copy_file_into(path, destination, walk);
    } else if (S_ISDIR(info.st_mode)) {
      done = copy_folder_into(path, name, destination, walk);
    } else {
      push_skipped(walk.skipped, path, skip_reason::kNotRegularFile);
    }
    if (!done) {
      // This also removes what earlier paths of the same call had copied; the remaining paths are
      // not tried.
      undo_import(walk);
      return std::unexpected(std::move(done).error());
    }
  }
  return ImportResult{std::move(walk.imported), std::move(walk.skipped)};
}

}  // namespace tavolen::app::import
