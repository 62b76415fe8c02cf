#include "core/credentials/credentials_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "core/error.h"

namespace tavolen::core::credentials {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "credentials.json";

std::string system_text(int error_number) { return IoError::from_errno(error_number).message; }
std::string system_text(std::error_code code) { return IoError::from(code).message; }

// Creates the directory and its missing ancestors, each with mode 0700, so the
// keys are never readable through a directory we made.
std::expected<void, std::string> create_private_directories(const fs::path& directory) {
  std::vector<fs::path> missing;
  std::error_code code;
  for (fs::path current = directory; !current.empty(); current = current.parent_path()) {
    if (fs::exists(current, code)) break;
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected("credentials dir: " + system_text(errno));
    }
  }
  if (!fs::is_directory(directory, code)) {
    return std::unexpected(
        "credentials dir: " +
        system_text(code ? code : std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

// The file's bytes, or nothing when it cannot be opened or read (a directory
// among others). Plain reads, so no stream exception can escape.
std::optional<std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::expected<void, std::string> write_all_and_sync(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace

fs::path credentials_directory(const EnvLookup& env) { return vault::data_dir_from_env(env); }

fs::path credentials_path(const EnvLookup& env) { return credentials_directory(env) / kFileName; }

nlohmann::json read_credentials_map(const fs::path& path) {
  const auto text = read_whole_file(path);
  if (!text) return nlohmann::json::object();
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

std::expected<void, std::string> write_credentials_file(const fs::path& path,
                                                        const nlohmann::json& object) {
  static std::atomic<std::uint64_t> counter{0};
  return detail::write_credentials_file(path, object, counter);
}

std::expected<void, std::string> remove_credentials_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("remove credentials: " + system_text(errno));
  }
  return {};
}

std::mutex& credentials_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace detail {

std::expected<void, std::string> write_credentials_file(const fs::path& path,
                                                        const nlohmann::json& object,
                                                        std::atomic<std::uint64_t>& counter) {
  fs::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  if (auto created = create_private_directories(directory); !created) return created;

  std::string text;
  try {
    text = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("write credentials: ") + e.what());
  }

  const std::uint64_t number = counter.fetch_add(1);
  const fs::path temporary = directory / (".credentials.json." + std::to_string(::getpid()) + "." +
                                          std::to_string(number) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("write credentials: " + system_text(errno));

  auto written = write_all_and_sync(fd, text);
  if (::close(fd) != 0 && written) written = std::unexpected(system_text(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected("write credentials: " + written.error());
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected("write credentials: " + system_text(error_number));
  }
  return {};
}

}  // namespace detail
}  // namespace tavolen::core::credentials
