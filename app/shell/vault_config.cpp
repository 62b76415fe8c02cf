/*
 * Loads, stores and edits the shell's small JSON configuration. Reading goes from bytes to parsed
 * JSON to a checked VaultConfig, and a failure at any of these steps yields the empty
 * configuration. Writing serializes the value into a temporary file and renames that over the real
 * one. No lock is taken here, so a caller that reads, changes and writes back must prevent
 * concurrent updates itself.
 */
#include "app/shell/vault_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/path_text.h"
#include "app/shell/process_sequence.h"
#include "base/file.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// The configuration in the JSON value, or nothing when a member has the
// wrong shape.
std::optional<VaultConfig> config_from(const jsonrpc::ParsedJson& parsed) {
  const nlohmann::json& value = parsed.value;
  if (!value.is_object()) return std::nullopt;
  const nlohmann::json::json_pointer root;
  VaultConfig config;
  for (const char* name : {"current", "recents"}) {
    // Duplicates are looked up in the parse result because the JSON object holds one value per
    // name and no longer shows that a name came twice.
    if (parsed.has_duplicate(root, name)) return std::nullopt;
  }
  // A null "current" counts as absent, whereas a null "recents" is not an array and rejects the
  // whole configuration.
  if (auto current = value.find("current"); current != value.end() && !current->is_null()) {
    if (!current->is_string()) return std::nullopt;
    config.current = current->get<std::string>();
  }
  if (auto recents = value.find("recents"); recents != value.end()) {
    if (!recents->is_array()) return std::nullopt;
    for (const auto& entry : *recents) {
      if (!entry.is_string()) return std::nullopt;
      config.recents.push_back(entry.get<std::string>());
    }
  }
  return config;
}

// For process 41 and sequence number 3, "app-config.json" becomes "app-config.tmp.41-3". The
// process id keeps processes apart and the number keeps writes within one process apart. Staying
// in the same directory lets the rename work within one file system.
fs::path temporary_beside(const fs::path& file) {
  fs::path temporary = file;
  temporary.replace_extension("tmp." + std::to_string(::getpid()) + "-" +
                              std::to_string(next_process_sequence()));
  return temporary;
}

// The operating system's code of a failed file call.
std::error_code code_of(const base::Error& error) {
  const base::IoError* io = error.io_error();
  // An error that carries no system code is reported as a general input/output error.
  return io ? io->code : std::make_error_code(std::errc::io_error);
}

// Writes the whole file; on failure a partial file stays behind. The close
// is checked too: a failed close after a write is a lost write.
std::expected<void, std::error_code> write_new_file(const fs::path& path, std::string_view bytes) {
  auto file = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return std::unexpected(code_of(file.error()));
  if (auto written = base::write_all(file->get(), bytes); !written) {
    return std::unexpected(code_of(written.error()));
  }
  if (auto closed = file->close(); !closed) return std::unexpected(code_of(closed.error()));
  return {};
}

}  // namespace

VaultConfig read_vault_config(const fs::path& file) {
  const auto bytes = read_whole_file(file);
  if (!bytes) return {};
  const auto parsed = jsonrpc::read_json(*bytes);
  if (!parsed) return {};
  return config_from(*parsed).value_or(VaultConfig{});
}

std::string serialize_vault_config(const VaultConfig& config) {
  nlohmann::ordered_json value;
  // Both members are written even when unset, as null and as an empty array.
  value["current"] = config.current ? nlohmann::ordered_json(*config.current) : nullptr;
  value["recents"] = nlohmann::ordered_json::array();
  for (const auto& recent : config.recents) value["recents"].push_back(recent);
  // The replace handler substitutes bytes that are not valid UTF-8; the default handler would
  // throw on such a path.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::error_code> write_vault_config(const fs::path& file,
                                                        const VaultConfig& config) {
  std::error_code error;
  // A bare file name has no parent to create, and error then stays clear for the check below.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(error);
  const fs::path temporary = temporary_beside(file);
  const std::string bytes = serialize_vault_config(config);
  if (auto written = write_new_file(temporary, bytes); !written) return written;
  // The rename puts the finished file in place in one step, so a reader sees the old content or
  // the new, not a half-written file.
  fs::rename(temporary, file, error);
  if (error) {
    // A separate code keeps the result of the cleanup from overwriting the rename error that is
    // returned.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(error);
  }
  return {};
}

// The head is taken as it is, even if it equals the excluded path. With head "/n", candidates
// "/a", "/n/", "/b" and "/n" excluded, "/n/" is skipped and the result is "/n", "/a", "/b".
std::vector<std::string> recent_list(const std::optional<std::string>& head,
                                     const std::vector<std::string>& candidates,
                                     std::string_view excluded) {
  std::vector<std::string> list;
  if (head) list.push_back(*head);
  for (const auto& candidate : candidates) {
    if (list.size() >= kMaxRecentVaults) break;
    if (same_path_text(candidate, excluded)) continue;
    // Compares with everything kept so far, the head included, so the first spelling of a path
    // wins.
    const bool repeated = std::ranges::any_of(
        list, [&](const std::string& kept) { return same_path_text(kept, candidate); });
    if (!repeated) list.push_back(candidate);
  }
  if (list.size() > kMaxRecentVaults) list.resize(kMaxRecentVaults);
  return list;
}

}  // namespace tavolen::app
