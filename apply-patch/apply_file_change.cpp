/*
 * Carries out one add, delete or update on disk through two parallel sets of functions: one works
 * on a plain path, the other through descriptors beneath an open directory. Both public overloads
 * refuse a NUL byte first and then dispatch on the kind of change. The two update functions differ
 * only in how they read and replace the file; they share edit_text, which edits in memory and
 * calls the given writer only once every hunk has matched.
 */
#include "apply-patch/apply_file_change.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "apply-patch/line_editor.h"
#include "apply-patch/line_split.h"
#include "apply-patch/replace_file.h"
#include "base/io_error_of.h"

namespace tavolen::apply_patch {
namespace {

namespace fs = std::filesystem;

std::unexpected<PatchError> io_failure(std::error_code error) {
  return std::unexpected(PatchError::io(error));
}

// Reduces the error to its code, so that failures below an open directory reach the caller in the
// same form as those on a plain path.
std::unexpected<PatchError> io_failure(const base::Error& error) {
  return io_failure(base::io_error_of(error).code);
}

// The file's new content from its text, or ContextNotFound; `write` gets
// the chunks to put in its place.
template <class Write>
std::expected<void, PatchError> edit_text(const std::string& text, const FileChange::Update& update,
                                          Write write) {
  // The editor keeps pointers into `lines`, whose views point into `text`, so both must stay
  // unchanged until `write` has returned.
  const std::vector<std::string_view> lines = split_lines(text);
  LineEditor editor(lines, update.hunks);
  // Patch order matters, as a hunk may match lines that an earlier one put in.
  for (std::size_t index = 0; index < update.hunks.size(); ++index)
    if (!editor.apply(index)) return std::unexpected(PatchError::context_not_found(update.path));
  // Taken from the old text because the split lines carry no terminators. "a\nb" gives false, so
  // the result ends without a line break; an empty file gives false too, and adding x and y to it
  // yields "x\ny".
  const bool final_line_break = !text.empty() && text.back() == '\n';
  // Untouched stretches of a file with plain line breaks are written straight
  // from the text read; otherwise every line break is rewritten anyway.
  std::expected<void, std::error_code> written;
  if (editor.plain_line_breaks()) {
    const std::vector<std::string_view> chunks = editor.chunks(final_line_break);
    written = write(std::span<const std::string_view>(chunks));
  } else {
    const std::string joined = editor.join(final_line_break);
    const std::string_view whole = joined;
    written = write(std::span<const std::string_view>(&whole, 1));
  }
  if (!written) return io_failure(written.error());
  return {};
}

std::expected<void, PatchError> add_file(const fs::path& target, const FileChange::Add& add) {
  const fs::path parent = target.parent_path();
  // A bare name such as "f.txt" has an empty parent path, so there is no directory to make.
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return io_failure(error);
  }
  auto written = replace_file(target, add.content);
  if (!written) return io_failure(written.error());
  return {};
}

std::expected<void, PatchError> delete_file(const fs::path& target) {
  // unlink acts on the name itself: a symbolic link is removed, not the file it points to.
  if (::unlink(target.c_str()) != 0)
    return io_failure(std::error_code(errno, std::system_category()));
  return {};
}

// `max_read_bytes` bounds only the text read; the edited result may be larger.
std::expected<void, PatchError> update_file(const fs::path& target,
                                            const FileChange::Update& update,
                                            std::uint64_t max_read_bytes) {
  auto text = read_text_file(target, max_read_bytes);
  if (!text) return io_failure(text.error());
  return edit_text(*text, update, [&](std::span<const std::string_view> chunks) {
    return replace_file(target, chunks);
  });
}

// The folder holding the target, opened beneath the target's directory.
std::expected<base::FileDescriptor, PatchError> open_parent(const base::PathBeneath& target) {
  // O_PATH gives a descriptor that serves only as a base for further calls, which is all the
  // callers need, and asks for no read permission on the folder. O_DIRECTORY makes anything but a
  // folder fail here.
  auto parent = base::open_beneath(target.directory.get(), target.relative.parent_path(),
                                   O_PATH | O_DIRECTORY);
  if (!parent) return io_failure(parent.error());
  return std::move(*parent);
}

std::expected<void, PatchError> add_beneath(const base::PathBeneath& target,
                                            const FileChange::Add& add) {
  auto parent =
      base::make_directories_beneath(target.directory.get(), target.relative.parent_path());
  if (!parent) return io_failure(parent.error());
  const std::string_view content = add.content;
  // Written through the descriptor of the folder just made or found, so the path to it is not
  // walked a second time.
  auto written = replace_file_in(parent->get(), target.relative.filename().string(),
                                 std::span<const std::string_view>(&content, 1));
  if (!written) return io_failure(written.error());
  return {};
}

std::expected<void, PatchError> delete_beneath(const base::PathBeneath& target) {
  auto parent = open_parent(target);
  if (!parent) return std::unexpected(parent.error());
  const std::string name = target.relative.filename().string();
  // A path ending in a slash, such as "d/", has an empty file name: it names a folder, so it gets
  // the error a folder would.
  if (name.empty()) return io_failure(std::make_error_code(std::errc::is_a_directory));
  if (::unlinkat(parent->get(), name.c_str(), 0) != 0)
    return io_failure(std::error_code(errno, std::system_category()));
  return {};
}

// The file is read and replaced through one descriptor of its folder.
std::expected<void, PatchError> update_beneath(const base::PathBeneath& target,
                                               const FileChange::Update& update,
                                               std::uint64_t max_read_bytes) {
  auto parent = open_parent(target);
  if (!parent) return std::unexpected(parent.error());
  const std::string name = target.relative.filename().string();
  if (name.empty()) return io_failure(std::make_error_code(std::errc::is_a_directory));
  auto text = read_text_file_beneath(parent->get(), name, max_read_bytes);
  if (!text) return io_failure(text.error());
  return edit_text(*text, update, [&](std::span<const std::string_view> chunks) {
    // `parent` is still open while this runs, so the new content lands in the folder the text came
    // from even if that folder was renamed in between.
    return replace_file_in(parent->get(), name, chunks);
  });
}

}  // namespace

std::expected<void, PatchError> apply_file_change(const fs::path& target_path,
                                                  const FileChange& change,
                                                  std::uint64_t max_read_bytes) {
  // The system takes paths as NUL-terminated strings; such a path would name
  // another file.
  if (target_path.native().find('\0') != std::string::npos)
    return io_failure(std::make_error_code(std::errc::invalid_argument));
  if (const auto* add = std::get_if<FileChange::Add>(&change.kind))
    return add_file(target_path, *add);
  if (std::holds_alternative<FileChange::Delete>(change.kind)) return delete_file(target_path);
  // Add and Delete are ruled out by now, so Update is the alternative left.
  return update_file(target_path, std::get<FileChange::Update>(change.kind), max_read_bytes);
}

std::expected<void, PatchError> apply_file_change(const base::PathBeneath& target,
                                                  const FileChange& change,
                                                  std::uint64_t max_read_bytes) {
  // Only the relative part needs the check: the directory is an open descriptor, not a path.
  if (target.relative.native().find('\0') != std::string::npos)
    return io_failure(std::make_error_code(std::errc::invalid_argument));
  if (const auto* add = std::get_if<FileChange::Add>(&change.kind))
    return add_beneath(target, *add);
  if (std::holds_alternative<FileChange::Delete>(change.kind)) return delete_beneath(target);
  return update_beneath(target, std::get<FileChange::Update>(change.kind), max_read_bytes);
}

}  // namespace tavolen::apply_patch
