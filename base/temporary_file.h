#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace tavolen::base {

// A hidden file written beside its target in an open directory, then renamed
// over it. It is made under a fresh temporary name (temporary_name_for) with
// exclusive creation that follows no link, so nothing that exists is ever
// opened for writing; dropped before it was renamed, it is closed and
// removed.
class TemporaryFile {
 public:
  // A new empty file for the entry `target_name` of `directory` (`mode` less
  // the umask). A name taken meanwhile, or an interrupted open, tries a fresh
  // one, 64 times at most ("File exists" then).
  static std::expected<std::unique_ptr<TemporaryFile>, Error> create_in(
      int directory, std::string_view target_name, mode_t mode = 0666);
  // A new empty file under exactly `name` in `directory`, created the same
  // way; a name that is taken is not tried again ("File exists"). Such a
  // name tells nothing of its writer, so the file is held under an advisory
  // lock (flock) from its creation until it is renamed or removed: a file of
  // that name that no one holds was left by a writer that is gone
  // (remove_abandoned_temporary).
  static std::expected<std::unique_ptr<TemporaryFile>, Error> create_named(int directory,
                                                                           std::string name,
                                                                           mode_t mode = 0666);

  // `lock`, when open, holds the file's lock until the file is renamed or
  // dropped.
  TemporaryFile(int directory, std::string name, FileDescriptor fd,
                FileDescriptor lock = FileDescriptor());
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // The open file; -1 once closed.
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

  // Closes the file, reporting what close(2) reports.
  std::expected<void, Error> close() { return fd_.close(); }
  // Flushes the file to the disk, then closes it.
  std::expected<void, Error> sync_and_close();
  // Renames the file to `target_name` in its directory, replacing what stands
  // there; from then on it is no longer removed.
  std::expected<void, Error> rename_to(const std::string& target_name);
  // The same for a target named by a path, which may lie in another
  // directory of the same file system (a relative path is read against the
  // working directory).
  std::expected<void, Error> rename_to_path(const std::filesystem::path& target);
  // Gives the file the name `target_name` in its directory only when nothing
  // has that name yet (a dangling symbolic link counts as taken): true when it
  // did, false when the name was taken. Where the file system has no
  // no-replace rename, a hard link stands in; the temporary name is removed
  // once the file is dropped either way.
  std::expected<bool, Error> rename_if_absent(const std::string& target_name);

 private:
  int directory_;
  std::string name_;
  FileDescriptor fd_;
  // A second descriptor of the file holding its lock, so closing `fd_`
  // (which reports write errors) does not release it before the rename.
  FileDescriptor lock_;
  bool renamed_ = false;
};

// Removes the regular file `name` of `directory` when no one holds its lock:
// a named temporary whose writer ended (or was killed) before renaming it.
// A file a writer still holds, a link, or anything else is left alone.
// True when it was removed; faults read as false, since a leftover costs
// only space.
bool remove_abandoned_temporary(int directory, const std::string& name);

}  // namespace tavolen::base
