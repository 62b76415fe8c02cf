#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"

namespace tavolen::acp {

// The directory under which every task directory lives: the base, then
// "acp". The base is TAVOLEN_AGENT_BASE_DIR when set (even empty, then the
// root is the relative "acp"), else HOME joined with ".tavolen-agent" (the
// relative ".tavolen-agent" without HOME). Reads the environment on every
// call; touches no file.
std::filesystem::path default_root(const base::EnvLookup& env = base::process_env);

// A task id or file name is one printable-ASCII path component: not empty,
// no "/" or "\", no "." or space at either end, every byte 0x20..0x7E. The
// error is the invalid-input "invalid <what>: <quoted value>"; `what` is
// "task" or "artifact name".
std::expected<void, base::Error> validate_component(std::string_view what, std::string_view value);

// The task's directory, root/"tasks"/task_id, created with its missing
// parents (0777 before the umask). The id is checked first: a bad one
// creates nothing.
std::expected<std::filesystem::path, base::Error> task_dir(const std::filesystem::path& root,
                                                           std::string_view task_id);

// Replaces the file `name` of the task's directory with the bytes (atomic,
// durable when asked) and returns its path. The name is checked before the
// task id, and nothing is created when either is bad.
std::expected<std::filesystem::path, base::Error> write_task_artifact(
    const std::filesystem::path& root, std::string_view task_id, std::string_view name,
    std::string_view bytes, bool durable);

}  // namespace tavolen::acp
