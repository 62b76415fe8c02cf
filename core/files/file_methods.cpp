// The file methods of the interface's file tree, editors and viewers. Every
// path passes the path guard before the file system is touched.

#include "core/files/file_methods.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/files/base64_data.h"
#include "core/files/file_tree.h"
#include "core/server/method_answers.h"
#include "core/trash/trash.h"
#include "core/vault/vault.h"
#include "protocol/files/file_params.h"
#include "protocol/files/file_results.h"

namespace tavolen::core::files {
namespace {

using server::AnswerKind;
using server::Component;
using server::failed;
using server::kFileGone;
using server::missing;
using server::RequestResult;

namespace fs = std::filesystem;
using jsonrpc::JsonRpcErrorObject;
using jsonrpc::Value;

RequestResult os_failure(int error_number) {
  return failed(Error::io(IoError::from_errno(error_number)));
}
RequestResult os_failure(const std::error_code& code) { return failed(Error::io(code)); }
RequestResult refused(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

// Missing parents are made where they can be; a failure shows in the step
// that needs them.
void create_parents(const fs::path& path) {
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
}

// Writes the file whole or not at all: the bytes go to a temporary file
// beside it that is renamed into place, so a failed write leaves the old
// content. A file the user made read-only stays unwritten, as it would
// under a plain write, and an existing file keeps its permission bits.
RequestResult write_whole_file(const fs::path& requested, std::string_view bytes) {
  // A link is written through, as a plain write would, so it stays a link;
  // the guard has already checked that it leads inside the workspace.
  fs::path path = requested;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(requested, error))) {
    const auto target = fs::weakly_canonical(requested, error);
    if (!error) path = target;
  }
  mode_t mode = 0666;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return os_failure(EISDIR);
    if ((status.st_mode & 0222) == 0) return os_failure(EACCES);
    if (::access(path.c_str(), W_OK) != 0) return os_failure(errno);
    mode = status.st_mode & 07777;
  }
  auto written = base::replace_file(path, bytes, mode);
  if (!written) return failed(written.error());
  return Value(nullptr);
}

RequestResult fs_tree(const FileDeps& deps, const protocol::FilePathParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  return to_json(protocol::FileTreeResponse{list_tree(path)});
}

RequestResult fs_stat(const FileDeps& deps, const protocol::FilePathParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return os_failure(errno);
  return to_json(protocol::FileStatResponse{static_cast<std::uint64_t>(status.st_size)});
}

RequestResult fs_read_file(const FileDeps& deps, const protocol::FilePathParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  auto bytes = base::read_file(path);
  if (!bytes) return failed(bytes.error());
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(
        missing("This file isn't text (binary or non-UTF-8) and can't be opened in the editor."));
  }
  return to_json(protocol::FileReadResponse{std::move(*bytes)});
}

RequestResult fs_write_file(const FileDeps& deps, const protocol::FileWriteParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  const auto content = TRY(server::required_member(params.content, "content"));
  create_parents(path);
  auto written = write_whole_file(path, content);
  if (!written) return written;
  // Saving the file the user's editor shows makes the user its writer, over
  // an agent that held it; shared files the agents keep stay theirs.
  if (deps.ownership.is_active_editor_file(path) &&
      !UserOwnership::is_shared_agent_managed(path, content)) {
    deps.ownership.take_file(path);
  }
  return written;
}

RequestResult fs_write_file_base64(const FileDeps& deps,
                                   const protocol::FileWriteBase64Params& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  const auto data = TRY(server::required_member(params.data, "data"));
  auto bytes = decode_base64(data);
  if (!bytes) return refused("invalid base64 data: " + bytes.error().own_text());
  create_parents(path);
  return write_whole_file(path, *bytes);
}

RequestResult fs_create(const FileDeps& deps, const protocol::FileCreateParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  if (params.kind == "dir") {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return os_failure(error);
    return Value(nullptr);
  }
  create_parents(path);
  // Claimed exclusively: an existing file or folder is never truncated.
  auto created = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!created) return failed(created.error());
  return Value(nullptr);
}

bool is_real_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// The path is the vault root or a folder holding it ("." or "notes/.."
// resolve there), compared lexically and, where both exist, as the real
// folders they lead to.
bool holds_vault_root(const fs::path& path, const fs::path& root) {
  const auto relation =
      (root.lexically_normal() / "").lexically_relative(path.lexically_normal() / "");
  if (!relation.empty() && *relation.begin() != "..") return true;
  std::error_code error;
  const auto real_path = fs::canonical(path, error);
  if (error) return false;
  const auto real_root = fs::canonical(root, error);
  if (error) return false;
  const auto real_relation = real_root.lexically_relative(real_path);
  return !real_relation.empty() && *real_relation.begin() != "..";
}

RequestResult fs_delete(const FileDeps& deps, const protocol::FileDeleteParams& params) {
  const auto path = TRY(deps.guard.resolve(params.path));
  // The guard lets the vault root itself through; deleting it would take
  // every note, space and layout file with it.
  if (const auto& root = deps.guard.vault_root; root && holds_vault_root(path, *root)) {
    return refused("cannot delete the vault root");
  }
  if (vault::tavolen_layout_dir_locked(path)) {
    return refused("cannot delete .tavolen layout directories");
  }
  if (params.permanent) {
    std::error_code error;
    if (is_real_directory(path)) {
      fs::remove_all(path, error);  // links inside are removed, never followed
    } else if (::unlink(path.c_str()) != 0) {
      error = std::error_code(errno, std::generic_category());
    }
    if (error) return os_failure(error);
    return Value(nullptr);
  }
  auto trashed = trash::move_to_trash(path);
  if (!trashed) return failed(trashed.error());
  return Value(nullptr);
}

// Both paths lead to the same file once every link and "."/".." is
// resolved (a rename that changes only the letter case on a volume that
// ignores it).
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const auto real_a = fs::canonical(a, error);
  if (error) return false;
  const auto real_b = fs::canonical(b, error);
  if (error) return false;
  return real_a == real_b;
}

// A file renamed within its own directory brings nothing new into a layout
// directory (a project's old tracker is set aside this way).
bool renamed_in_place(const fs::path& from, const fs::path& to) {
  struct stat status {};
  return ::lstat(from.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         from.parent_path() == to.parent_path();
}

RequestResult fs_move(const FileDeps& deps, const protocol::FileMoveParams& params) {
  const auto from = TRY(deps.guard.resolve(params.from));
  const auto to_text = TRY(server::required_member(params.to, "to"));
  const auto to = TRY(deps.guard.resolve(to_text));
  if (vault::tavolen_layout_dir_locked(from)) {
    return refused("cannot rename or move .tavolen layout directories");
  }
  if (vault::inside_tavolen_layout(to) && !renamed_in_place(from, to)) {
    return refused("cannot move into .tavolen layout directories");
  }
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0 && !same_file(from, to)) {
    return refused("destination already exists");
  }
  create_parents(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure(errno);
  return Value(nullptr);
}

// Opens the file in its default application, or shows it in the file
// manager, through the desktop's opener.
RequestResult open_in_system(const FileDeps& deps, const protocol::FilePathParams& params,
                             bool reveal) {
  const auto path = TRY(deps.guard.resolve(params.path));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(missing(kFileGone));
  auto& opener = *deps.desktop_opener;
  auto opened = reveal ? opener.reveal_in_file_manager(path) : opener.open_with_default_app(path);
  if (!opened) return std::unexpected(missing(opened.error().own_text()));
  return Value(nullptr);
}

runtime::Awaitable<RequestResult> fs_preview_image(std::shared_ptr<const FileDeps> deps,
                                                   protocol::FilePathParams params) {
  auto path = CO_TRY(deps->guard.resolve(params.path));
  auto previewing = preview_image(deps->preview_renderer, std::move(path));
  auto preview = co_await std::move(previewing);
  co_return preview;
}

}  // namespace

void bind_file_methods(server::MethodTable& m, FileDeps file_deps) {
  const auto shared = std::make_shared<const FileDeps>(std::move(file_deps));
  const auto bind_now = [&shared, &m]<class Params>(
                            const char* method,
                            RequestResult (*handle)(const FileDeps&, const Params&)) {
    m.bind<Params>(method,
                   [shared, handle](const Params& params) { return handle(*shared, params); });
  };
  bind_now("fs/tree", fs_tree);
  bind_now("fs/stat", fs_stat);
  bind_now("fs/readFile", fs_read_file);
  bind_now("fs/writeFile", fs_write_file);
  bind_now("fs/writeFileBase64", fs_write_file_base64);
  bind_now("fs/create", fs_create);
  bind_now("fs/delete", fs_delete);
  bind_now("fs/move", fs_move);
  bind_now(
      "fs/openExternal", +[](const FileDeps& deps, const protocol::FilePathParams& params) {
        return open_in_system(deps, params, false);
      });
  bind_now(
      "fs/reveal", +[](const FileDeps& deps, const protocol::FilePathParams& params) {
        return open_in_system(deps, params, true);
      });
  // Rendering a preview may take seconds: it is answered in a task of its
  // own so the requests after it are answered meanwhile.
  m.bind<protocol::FilePathParams>("fs/previewImage",
                                   [shared](protocol::FilePathParams params) {
                                     return fs_preview_image(shared, std::move(params));
                                   },
                                   {.kind = AnswerKind::kOwnTask});
}

}  // namespace tavolen::core::files
