/*
 * Copies the vault, database and sessions of a data directory either into one compressed tar file
 * or into a plain folder. Both forms share one recursive walk that hands directories and regular
 * files to a Visitor: for the archive its callbacks feed a TarGzWriter, for the folder they make
 * directories and copy files. The database bypasses the walk; it is first snapshotted into a
 * scratch directory near the result, then archived or renamed into place. A TarGzWriter must be
 * opened, given its entries one after another and then finished. The first error ends an export
 * and is returned to the caller.
 */
#include "core/places/export_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "core/places/archive_library.h"
#include "core/storage/db_snapshot.h"

namespace tavolen::core::places {
namespace {

namespace fs = std::filesystem;

// Each name serves twice, as the path looked up inside the data directory and as the name in the
// export, so changing one changes both sides.
constexpr const char* kVault = "vault";
constexpr const char* kDatabase = "tavolen.db";
constexpr const char* kSessions = "sessions";

Error os_error(int error_number) { return Error::io(IoError::from_errno(error_number)); }

// A system call reads a path only up to its first NUL, so "out\0x" would create "out". Both
// exports call this before they create anything.
std::expected<void, Error> refuse_nul(const fs::path& path) {
  if (path.native().find('\0') == std::string::npos) return {};
  return std::unexpected(Error::io(IoError{std::make_error_code(std::errc::invalid_argument),
                                           "file name contained an unexpected NUL byte"}));
}

// stat follows links, so a link to a directory counts as one. Any failure of stat, a missing path
// included, gives false.
bool is_directory_at(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_file_at(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// ---- walking a tree ------------------------------------------------------------------

// What a walk meets: a directory (before its contents) or a regular file,
// by its path on disk and its name relative to the walk's top, with its
// status (links followed).
struct Visitor {
  // Called before the walk lists the directory, so the callback can create a parent that its
  // children then rely on. An error returned from either callback stops the whole walk.
  std::function<std::expected<void, Error>(const fs::path&, const std::string&, const struct stat&)>
      directory;
  std::function<std::expected<void, Error>(const fs::path&, const std::string&, const struct stat&)>
      file;
};

using Visited = std::set<std::pair<dev_t, ino_t>>;

// Goes depth first, with one visited set for the whole recursion. With a link "vault/self" that
// leads back to "vault", stat gives the same device and inode for both, so the second meeting
// returns without a callback. Regular files are not recorded: one reached by two names is reported
// under both.
std::expected<void, Error> walk(const fs::path& path, const std::string& name, Visited& visited,
                                const Visitor& visitor) {
  struct stat status {};
  // A link with no target, or a file removed since its directory was listed, fails here and ends
  // the walk with an error.
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(os_error(errno));
  if (S_ISREG(status.st_mode)) return visitor.file(path, name, status);
  // Pipes, sockets and devices hold no data of the user's; reading a pipe
  // would wait for ever.
  if (!S_ISDIR(status.st_mode)) return {};
  // The directory is recorded before its entries are read; otherwise a link to it from inside
  // would be entered again.
  if (!visited.insert({status.st_dev, status.st_ino}).second) return {};
  TRY(visitor.directory(path, name, status));
  std::error_code error;
  fs::directory_iterator entries(path, error);
  if (error) return std::unexpected(Error::io(error));
  // When increment fails, the iterator becomes the end iterator and the loop simply stops, so the
  // check after the loop is what tells a read error from a finished listing.
  for (const auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    const auto child = entries->path();
    TRY(walk(child, name + "/" + child.filename().string(), visited, visitor));
  }
  if (error) return std::unexpected(Error::io(error));
  return {};
}

// Each call starts with an empty set. A directory linked from both the vault and the sessions is
// therefore exported in both.
std::expected<void, Error> walk_tree(const fs::path& top, const std::string& name,
                                     const Visitor& visitor) {
  Visited visited;
  return walk(top, name, visited, visitor);
}

// ---- the database snapshot -----------------------------------------------------------

// A private scratch directory, removed with what it holds when dropped.
class ScratchDir {
 public:
  // mkdtemp replaces the six X's in place, so the string must be writable and holds the real name
  // afterwards. It creates the directory with mode 0700, which keeps the snapshot inside private
  // to the user.
  static std::expected<ScratchDir, Error> make_in(const fs::path& parent) {
    std::string pattern = (parent / ".tavolen-export-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error(errno));
    return ScratchDir(fs::path(pattern));
  }
  // The source is left with an empty path, which its destructor takes as nothing to remove.
  // Without that, the moved-from object could delete the directory the new one owns.
  ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ScratchDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// ---- the archive -----------------------------------------------------------------------

struct ArchiveFree {
  // Relies on the null check of archive_api() that export_archive makes before it creates a
  // writer.
  void operator()(archive* writer) const { archive_api()->write_free(writer); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_api()->entry_free(entry); }
};

// Made only once libarchive is open.
class TarGzWriter {
 public:
  TarGzWriter(const ArchiveApi& api, base::FileDescriptor file)
      : api_(api), file_(std::move(file)), writer_(api.write_new()) {}

  // Must succeed before entries are added. The gzip options follow the filter they address, and
  // the format and filter are settled before the descriptor is opened for output.
  std::expected<void, Error> open() {
    archive* a = writer_.get();
    if (api_.write_set_format_gnutar(a) != ARCHIVE_OK ||
        api_.write_add_filter_gzip(a) != ARCHIVE_OK ||
        api_.write_set_filter_option(a, "gzip", "compression-level", "6") != ARCHIVE_OK ||
        // A bare gzip header: no name, no time.
        api_.write_set_filter_option(a, "gzip", "timestamp", nullptr) != ARCHIVE_OK ||
        api_.write_open_fd(a, file_.get()) != ARCHIVE_OK) {
      return std::unexpected(failure());
    }
    return {};
  }

  std::expected<void, Error> add_directory(const std::string& name, const struct stat& status) {
    auto entry = entry_for(name, status);
    // stat reports a size for the directory itself, often 4096; zero states that no data follows
    // this header.
    api_.entry_set_size(entry.get(), 0);
    if (api_.write_header(writer_.get(), entry.get()) != ARCHIVE_OK)
      return std::unexpected(failure());
    return {};
  }

  // Writes the file's first `status.st_size` bytes: a transcript that grows
  // while it is read is cut where its header says, one that shrinks is
  // padded, so the archive stays whole either way.
  std::expected<void, Error> add_file(const fs::path& path, const std::string& name,
                                      const struct stat& status) {
    // Opened before the header is written, so a file that cannot be read leaves no header without
    // data behind it.
    auto file = TRY(base::FileDescriptor::open(path, O_RDONLY));
    auto entry = entry_for(name, status);
    if (api_.write_header(writer_.get(), entry.get()) != ARCHIVE_OK)
      return std::unexpected(failure());
    auto left = static_cast<std::uint64_t>(status.st_size);
    std::array<char, std::size_t{64} * 1024> buffer{};
    while (left > 0) {
      // Reads never go past the announced size. For 150000 bytes the requests are 65536, 65536 and
      // 18928 when each read is filled; a short read just leaves more for the next turn.
      const std::size_t want = std::min<std::uint64_t>(left, buffer.size());
      const std::size_t got = TRY(base::read_some(file.get(), std::span(buffer.data(), want)));
      // End of file before `left` reaches zero means the file shrank. Finishing the entry then
      // fills the gap with zero bytes: 100 announced and 60 read gives 40 zeros.
      if (got == 0) break;
      if (api_.write_data(writer_.get(), buffer.data(), got) < 0) return std::unexpected(failure());
      left -= got;
    }
    if (api_.write_finish_entry(writer_.get()) != ARCHIVE_OK) return std::unexpected(failure());
    return {};
  }

  // Ends the tar archive and the gzip stream, then closes the file.
  std::expected<void, Error> finish() {
    // Closing the writer flushes its remaining output to the descriptor, so it has to come before
    // file_.close(). The result of that close is returned too, so an error reported only then
    // still fails the export.
    if (api_.write_close(writer_.get()) != ARCHIVE_OK) return std::unexpected(failure());
    return file_.close();
  }

 private:
  std::unique_ptr<archive_entry, EntryFree> entry_for(const std::string& name,
                                                      const struct stat& status) {
    std::unique_ptr<archive_entry, EntryFree> entry(api_.entry_new());
    // The status supplies size, times, owner and mode. As the walk's stat followed links, a linked
    // file is stored as a regular file and not as a link.
    api_.entry_copy_stat(entry.get(), &status);
    api_.entry_copy_pathname(entry.get(), name.c_str());
    return entry;
  }

  Error failure() const {
    // libarchive reports some errors with a number that is not a positive errno value; those
    // become EIO, while the message still carries its text.
    const int number = api_.error_number(writer_.get());
    const char* text = api_.error_string(writer_.get());
    return Error::io(IoError{std::error_code(number > 0 ? number : EIO, std::generic_category()),
                             text != nullptr ? text : "archive write failed"});
  }

  const ArchiveApi& api_;
  base::FileDescriptor file_;
  // Declared after file_ and so destroyed before it: freeing a writer that was not closed may
  // still write to the descriptor, which must be open then.
  std::unique_ptr<archive, ArchiveFree> writer_;
};

std::expected<void, Error> archive_tree(TarGzWriter& writer, const fs::path& top,
                                        const std::string& name) {
  Visitor visitor{[&](const fs::path&, const std::string& entry, const struct stat& status) {
                    return writer.add_directory(entry, status);
                  },
                  [&](const fs::path& path, const std::string& entry, const struct stat& status) {
                    return writer.add_file(path, entry, status);
                  }};
  return walk_tree(top, name, visitor);
}

// The database enters the archive as a snapshot taken in a scratch
// directory beside the destination, under the live file's name, times and
// permission bits.
std::expected<void, Error> archive_database(TarGzWriter& writer, const fs::path& database,
                                            const fs::path& scratch_parent) {
  const auto scratch = TRY(ScratchDir::make_in(scratch_parent));
  const auto copy = scratch.path() / kDatabase;
  TRY(storage::snapshot_database(database, copy));
  struct stat live {
  }, snapshot{};
  if (::stat(database.c_str(), &live) != 0) return std::unexpected(os_error(errno));
  if (::stat(copy.c_str(), &snapshot) != 0) return std::unexpected(os_error(errno));
  // The snapshot can differ in length from the live file, and add_file copies exactly st_size
  // bytes. With a live file of 8192 bytes and a snapshot of 12288, the last 4096 would be cut off
  // without this line.
  live.st_size = snapshot.st_size;
  return writer.add_file(copy, kDatabase, live);
}

// A bare "export.tar.gz" has no parent and gives ".", so the scratch directory lands in the
// working directory, as the archive does.
fs::path parent_or_here(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

// The NUL and library checks come first because opening the destination truncates an older
// archive; when either fails, that archive is untouched.
std::expected<fs::path, Error> export_archive(const fs::path& data_dir, const fs::path& destination,
                                              bool vault_only) {
  TRY(refuse_nul(destination));
  const ArchiveApi* api = archive_api();
  if (api == nullptr) return std::unexpected(Error::internal(kArchiveUnavailable));
  if (destination.has_parent_path()) {
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) return std::unexpected(Error::io(error));
  }
  // The archive holds the database and every transcript: its owner's only.
  auto file = TRY(base::FileDescriptor::open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  // An archive written over an older one takes the private mode too.
  if (::fchmod(file.get(), 0600) != 0) {
    return std::unexpected(Error::io(std::error_code(errno, std::generic_category())));
  }
  TarGzWriter writer(*api, std::move(file));
  TRY(writer.open());
  if (is_directory_at(data_dir / kVault)) TRY(archive_tree(writer, data_dir / kVault, kVault));
  if (!vault_only) {
    if (is_regular_file_at(data_dir / kDatabase)) {
      TRY(archive_database(writer, data_dir / kDatabase, parent_or_here(destination)));
    }
    if (is_directory_at(data_dir / kSessions)) {
      TRY(archive_tree(writer, data_dir / kSessions, kSessions));
    }
  }
  TRY(writer.finish());
  return destination;
}

std::expected<void, Error> copy_dir_all(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  if (error) return std::unexpected(Error::io(error));
  // The walk names entries "./notes/a.md" here, which joined to `to` still lies inside it. The
  // lambdas hold `to` by reference, which is sound because the walk ends before this function
  // returns.
  Visitor visitor{[&](const fs::path&, const std::string& name,
                      const struct stat&) -> std::expected<void, Error> {
                    std::error_code made;
                    // A directory that already exists is no error, which lets a copy merge into an
                    // older one.
                    fs::create_directories(to / name, made);
                    if (made) return std::unexpected(Error::io(made));
                    return {};
                  },
                  [&](const fs::path& path, const std::string& name,
                      const struct stat&) -> std::expected<void, Error> {
                    std::error_code copied;
                    fs::copy_file(path, to / name, fs::copy_options::overwrite_existing, copied);
                    if (copied) return std::unexpected(Error::io(copied));
                    return {};
                  }};
  // Names are relative to `to`; the top itself is ".".
  return walk_tree(from, ".", visitor);
}

std::expected<std::vector<std::string>, Error> export_folder(const fs::path& data_dir,
                                                             const fs::path& destination,
                                                             bool vault_only) {
  TRY(refuse_nul(destination));
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return std::unexpected(Error::io(error));
  // An item's name is added only after its copy has succeeded, in the order vault, database,
  // sessions.
  std::vector<std::string> written;
  if (is_directory_at(data_dir / kVault)) {
    TRY(copy_dir_all(data_dir / kVault, destination / kVault));
    written.emplace_back(kVault);
  }
  if (vault_only) return written;
  if (is_regular_file_at(data_dir / kDatabase)) {
    // The snapshot is made inside the destination and renamed over an older
    // copy, so the old one stays whole until the new one is complete.
    const auto scratch = TRY(ScratchDir::make_in(destination));
    const auto copy = scratch.path() / kDatabase;
    TRY(storage::snapshot_database(data_dir / kDatabase, copy));
    // rename replaces the target in one step but cannot cross file systems, hence a scratch
    // directory inside the destination. It is empty afterwards and is removed at the end of this
    // block.
    if (::rename(copy.c_str(), (destination / kDatabase).c_str()) != 0) {
      return std::unexpected(os_error(errno));
    }
    written.emplace_back(kDatabase);
  }
  if (is_directory_at(data_dir / kSessions)) {
    TRY(copy_dir_all(data_dir / kSessions, destination / kSessions));
    written.emplace_back(kSessions);
  }
  return written;
}

}  // namespace tavolen::core::places
