#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/environment.h"
#include "base/error.h"
#include "base/file.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The outcome of claiming the single-instance socket of a data directory.
struct FocusOwned {
  base::FileDescriptor fd;  // the listening socket, non-blocking
};
struct FocusForwarded {};  // a live owner was asked to come to the front
struct FocusUnguarded {};  // no guard could be set up
using FocusClaim = std::variant<FocusOwned, FocusForwarded, FocusUnguarded>;

// The focus request a second launch sends; the owner does not read it.
inline constexpr std::string_view kFocusRequest = "focus";
inline constexpr int kFocusClaimAttempts = 8;

// Where the sockets live: $XDG_RUNTIME_DIR when it is an absolute directory
// of this user, else a private directory "tavolen-<uid>" (mode 0700, made
// when missing) in $TMPDIR or "/tmp". Fails with a text when the private
// directory exists but is not this user's own 0700 directory.
std::expected<std::filesystem::path, base::Error> focus_socket_dir(const base::EnvLookup& env);

// SipHash-1-3 (zero keys) of the directory's real path, fed component by
// component; the same directory gives the same value in every process.
std::uint64_t data_dir_hash(const std::filesystem::path& data_dir);

// `dir`/"tavolen-" followed by the hash in lowercase hexadecimal.
std::filesystem::path focus_socket_path(const std::filesystem::path& dir,
                                        const std::filesystem::path& data_dir);

// Connects to the socket's owner and asks it for focus, or becomes the
// owner: a stale socket file (nobody accepting) is removed and bound afresh.
// Bounded to kFocusClaimAttempts rounds. Owners of another user are never
// talked to.
FocusClaim claim_focus_socket(const std::filesystem::path& socket_path);

// The whole claim for a data directory: the socket directory, then the
// claim; unguarded (after a warning) when no socket directory can be had.
FocusClaim claim_focus_for(const std::filesystem::path& data_dir, const base::EnvLookup& env);

// Accepts connections on the owned socket for ever and calls `show` for
// each one whose peer runs as this user; connections of other users are
// closed unanswered. Runs as a detached task on `executor`.
void spawn_focus_listener(const runtime::Executor& executor, base::FileDescriptor fd,
                          std::function<void()> show);

}  // namespace tavolen::app
