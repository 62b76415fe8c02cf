#include "core/credentials/credentials_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file.h"

namespace tavolen::core::credentials {
namespace {

namespace fs = std::filesystem;
using base::Error;

constexpr const char* kFileName = "credentials.json";

// An I/O error shown as the context followed by the system's text.
std::unexpected<Error> failure(std::string_view context, const std::string& system_text) {
  return std::unexpected(
      Error::with_text(Error::Kind::Io, std::string(context) + ": " + system_text));
}
std::unexpected<Error> failure(std::string_view context, const Error& error) {
  return failure(context, error.own_text());
}
std::unexpected<Error> failure(std::string_view context, std::error_code code) {
  return failure(context, base::IoError::from(code).message);
}

// Creates the directory and its missing ancestors, each with mode 0700, so the
// keys are never readable through a directory we made.
std::expected<void, Error> create_private_directories(const fs::path& directory) {
  std::vector<fs::path> missing;
  std::error_code code;
  for (fs::path current = directory; !current.empty(); current = current.parent_path()) {
    if (fs::exists(current, code)) break;
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("credentials dir", std::error_code(errno, std::generic_category()));
    }
  }
  if (!fs::is_directory(directory, code)) {
    return failure("credentials dir",
                   code ? code : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

}  // namespace

fs::path credentials_directory(const base::EnvLookup& env) { return vault::data_dir_from_env(env); }

fs::path credentials_path(const base::EnvLookup& env) {
  return credentials_directory(env) / kFileName;
}

nlohmann::json read_credentials_map(const fs::path& path) {
  const auto text = base::read_file(path);
  if (!text) return nlohmann::json::object();
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

std::expected<void, Error> write_credentials_file(const fs::path& path,
                                                  const nlohmann::json& object) {
  static std::atomic<std::uint64_t> counter{0};
  return detail::write_credentials_file(path, object, counter);
}

std::expected<void, Error> remove_credentials_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return failure("remove credentials", std::error_code(errno, std::generic_category()));
  }
  return {};
}

std::mutex& credentials_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace detail {

std::expected<void, Error> write_credentials_file(const fs::path& path,
                                                  const nlohmann::json& object,
                                                  std::atomic<std::uint64_t>& counter) {
  fs::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  if (auto created = create_private_directories(directory); !created) return created;

  std::string text;
  try {
    text = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return failure("write credentials", std::string(e.what()));
  }

  const std::uint64_t number = counter.fetch_add(1);
  const fs::path temporary = directory / (".credentials.json." + std::to_string(::getpid()) + "." +
                                          std::to_string(number) + ".tmp");
  auto replaced = base::replace_file_through(temporary, path, text, 0600);
  if (!replaced) return failure("write credentials", replaced.error());
  return {};
}

}  // namespace detail
}  // namespace tavolen::core::credentials
