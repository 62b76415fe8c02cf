#include "base/file_group.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "base/file.h"
#include "base/run_together.h"
#include "base/temporary_file.h"
#include "base/try.h"

namespace tavolen::base {

namespace {

// How many new files of a group are created and written at once: mostly
// work for the processor.
constexpr std::size_t kWritesAtOnce = 8;
// How many flushes of a group wait for the device at once, on the threads
// that wait for it. Issued one after another, each waits for a journal
// commit of its own; issued together, a journaling file system commits them
// in a few. Eight at a time, 64 files' flushes took twice as long as all at
// once.
constexpr std::size_t kFlushesAtOnce = 64;

// The directory `path` names its entry in, open for the calls relative to
// it (the working directory for a bare name).
std::expected<FileDescriptor, Error> open_parent_of(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return FileDescriptor::open(parent.empty() ? "." : parent, O_PATH | O_DIRECTORY);
}

// Flushes a directory's entries ("." for an empty path).
std::expected<void, Error> flush_directory(const std::filesystem::path& directory) {
  const auto fd =
      TRY(FileDescriptor::open(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY));
  return sync_to_disk(fd.get());
}

// A new file of a group, written and not yet in place; its directory stays
// open while the file is.
struct PendingReplacement {
  FileDescriptor directory;
  std::unique_ptr<TemporaryFile> file;
};

std::expected<PendingReplacement, Error> write_replacement(const FileReplacement& replacement,
                                                           mode_t mode) {
  PendingReplacement pending{TRY(open_parent_of(replacement.temporary)), nullptr};
  pending.file = TRY(TemporaryFile::create_named(pending.directory.get(),
                                                 replacement.temporary.filename().native(), mode));
  TRY(write_all(pending.file->fd(), replacement.bytes));
  // Only a hint: the write-back of every file of the group starts now, so
  // the first flush below commits their blocks together. Its failure leaves
  // the flush to do the work.
  (void)::sync_file_range(pending.file->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return pending;
}

std::expected<void, Error> flush_into_place(TemporaryFile& file,
                                            const std::filesystem::path& target) {
  TRY(file.sync_and_close());
  return file.rename_to_path(target);
}

}  // namespace

std::vector<std::expected<void, Error>> replace_files_durably(
    std::span<const FileReplacement> files, mode_t mode) {
  std::vector<std::expected<void, Error>> results(files.size());
  std::vector<std::optional<PendingReplacement>> pending(files.size());
  // The new files are created, written and their write-back started several
  // at once too: one after another, the creations of 64 files took a third
  // as long as their flushes.
  run_together(files.size(), kWritesAtOnce, [&](std::size_t i) {
    auto written = write_replacement(files[i], mode);
    if (written) {
      pending[i] = std::move(*written);
    } else {
      results[i] = std::unexpected(std::move(written).error());
    }
  });
  run_together_on(device_wait_threads(), files.size(), kFlushesAtOnce, [&](std::size_t i) {
    if (!pending[i]) return;
    if (auto placed = flush_into_place(*pending[i]->file, files[i].target); !placed) {
      results[i] = std::unexpected(std::move(placed).error());
      pending[i].reset();  // removes the temporary
    }
  });
  std::map<std::filesystem::path, std::expected<void, Error>> directories;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (pending[i])
      directories.emplace(files[i].target.parent_path(), std::expected<void, Error>{});
  }
  std::vector<decltype(directories)::iterator> each_directory;
  for (auto it = directories.begin(); it != directories.end(); ++it) each_directory.push_back(it);
  run_together_on(device_wait_threads(), each_directory.size(), kFlushesAtOnce, [&](std::size_t d) {
    each_directory[d]->second = flush_directory(each_directory[d]->first);
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (pending[i]) results[i] = directories.at(files[i].target.parent_path());
  }
  return results;
}

}  // namespace tavolen::base
