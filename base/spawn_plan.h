#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavolen::base {

// A descriptor of ours that the child gets as `target` (dup2: the child's
// copy is inherited across exec, ours is untouched). Sources and targets may
// overlap: the sources are copied out of the way before any is placed.
struct ChildDescriptor {
  int source = -1;
  int target = -1;
};

// Where the child stands among sessions and process groups.
enum class ChildSession {
  kInherit,          // the caller's group and session
  kNewProcessGroup,  // leads a process group of its own, so one signal reaches all it starts
  kNewSession,       // leads a session (and so a group) of its own, without a terminal
};

// Everything about a child process, decided before it is started, so the
// child itself only places descriptors and calls exec.
struct SpawnPlan {
  // A path, or (with search_path) a bare name looked up on our PATH.
  std::string program;
  bool search_path = false;
  // The child's whole argument vector, its own name (argv[0]) first; empty
  // gives { program }.
  std::vector<std::string> argv;
  // The child's whole environment as "NAME=value"; nothing inherits ours.
  std::optional<std::vector<std::string>> env;
  // The child's working directory; none keeps ours. One that cannot be
  // entered fails the start.
  std::optional<std::filesystem::path> cwd;
  // Descriptors placed in the child. Standard streams not placed here are
  // inherited as they are.
  std::vector<ChildDescriptor> descriptors;
  // Closes every other descriptor above 2 in the child, also those a
  // library opened without close-on-exec.
  bool close_other_descriptors = true;
  ChildSession session = ChildSession::kInherit;
  // Sent to the child when the thread that started it ends (Linux ties
  // the parent-death signal to the forking thread, not to the process). A
  // child whose starter is already gone does not run.
  std::optional<int> death_signal;
  // Every signal back to its default and none blocked, so that what this
  // process ignores (SIGPIPE) or blocks is not passed on through exec.
  bool default_signals = true;
};

}  // namespace tavolen::base
