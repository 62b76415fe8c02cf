#include "apply-patch/apply_file_change.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "apply-patch/line_editor.h"
#include "apply-patch/line_split.h"
#include "apply-patch/read_text_file.h"
#include "apply-patch/replace_file.h"

namespace tavolen::apply_patch {
namespace {

namespace fs = std::filesystem;

std::unexpected<PatchError> io_failure(std::error_code error) {
  return std::unexpected(PatchError::io(error));
}

std::expected<void, PatchError> write_whole(const fs::path& target, std::string_view bytes) {
  auto written = replace_file(target, bytes);
  if (!written) return io_failure(written.error());
  return {};
}

std::expected<void, PatchError> add_file(const fs::path& target, const FileChange::Add& add) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return io_failure(error);
  }
  return write_whole(target, add.content);
}

std::expected<void, PatchError> delete_file(const fs::path& target) {
  if (::unlink(target.c_str()) != 0)
    return io_failure(std::error_code(errno, std::system_category()));
  return {};
}

std::expected<void, PatchError> update_file(const fs::path& target,
                                            const FileChange::Update& update) {
  auto text = read_text_file(target);
  if (!text) return io_failure(text.error());
  const std::vector<std::string_view> lines = split_lines(*text);
  LineEditor editor(lines, update.hunks);
  for (std::size_t index = 0; index < update.hunks.size(); ++index)
    if (!editor.apply(index)) return std::unexpected(PatchError::context_not_found(update.path));
  const bool final_line_break = !text->empty() && text->back() == '\n';
  // Untouched stretches of a file with plain line breaks are written straight
  // from the text read; otherwise every line break is rewritten anyway.
  if (editor.plain_line_breaks()) {
    const std::vector<std::string_view> chunks = editor.chunks(final_line_break);
    auto written = replace_file(target, chunks);
    if (!written) return io_failure(written.error());
    return {};
  }
  return write_whole(target, editor.join(final_line_break));
}

}  // namespace

std::expected<void, PatchError> apply_file_change(const fs::path& target_path,
                                                  const FileChange& change) {
  // The system takes paths as NUL-terminated strings; such a path would name
  // another file.
  if (target_path.native().find('\0') != std::string::npos)
    return io_failure(std::make_error_code(std::errc::invalid_argument));
  if (const auto* add = std::get_if<FileChange::Add>(&change.kind))
    return add_file(target_path, *add);
  if (std::holds_alternative<FileChange::Delete>(change.kind)) return delete_file(target_path);
  return update_file(target_path, std::get<FileChange::Update>(change.kind));
}

}  // namespace tavolen::apply_patch
