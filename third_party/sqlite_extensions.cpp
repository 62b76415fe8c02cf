#include "third_party/sqlite_extensions.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tavolen::sqlite {
namespace {

using ExtensionEntryPoint = int (*)(sqlite3*, char**, const sqlite3_api_routines*);

std::expected<void, base::Error> load_and_register() {
  using base::Error;
  const auto path = std::filesystem::path(executable_directory()) / "vec0.so";
  // The handle is kept for the life of the process: SQLite calls into it on
  // every new connection.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return std::unexpected(Error::internal("cannot load " + path.string() + ": " + dlerror()));
  }
  auto* entry = reinterpret_cast<ExtensionEntryPoint>(dlsym(handle, "sqlite3_vec_init"));
  if (entry == nullptr) {
    return std::unexpected(Error::internal(path.string() + " has no sqlite3_vec_init"));
  }
  const int rc = sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
  if (rc != SQLITE_OK) {
    return std::unexpected(
        Error::internal(std::string("cannot register vec0: ") + sqlite3_errstr(rc)));
  }
  return {};
}

}  // namespace

std::string executable_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path().string();
  return exe.parent_path().string();
}

std::expected<void, base::Error> register_vec0() {
  static std::once_flag once;
  static std::expected<void, base::Error> outcome;
  std::call_once(once, [] { outcome = load_and_register(); });
  return outcome;
}

}  // namespace tavolen::sqlite
