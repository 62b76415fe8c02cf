#pragma once

#include <signal.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/spawn_plan.h"

namespace tavolen::base {

// A spawn plan in the plain C form the child uses between fork and exec,
// where only async-signal-safe calls may run: no allocation, no lock. Every
// string, pointer array and descriptor copy is made here, before the fork.
struct PreparedSpawn {
  std::vector<std::string> argv_text;
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  // The paths exec tries in turn: the program itself, or each PATH entry
  // joined with it.
  std::vector<std::string> candidates;
  std::string cwd;  // empty: stays where it is
  // Close-on-exec copies of the plan's sources, all numbered at or above
  // `first_free`, so placing one never overwrites another.
  std::vector<FileDescriptor> sources;
  std::vector<int> targets;
  // Above every target and the standard streams.
  int first_free = 3;
  // Descriptors between 3 and `first_free` that are no target, closed with
  // the rest.
  std::vector<int> gaps;
  // The highest descriptor number that may be open, for closing one by one
  // where close_range is missing.
  int max_fd = 1024;
  bool close_other_descriptors = true;
  ChildSession session = ChildSession::kInherit;
  int death_signal = 0;  // 0: none
  bool default_signals = true;
  // A source (one of `sources`) made the child's controlling terminal once
  // it leads a new session; -1 for none.
  int controlling_terminal = -1;
  pid_t parent = 0;
  struct sigaction default_action {};
  sigset_t empty_mask{};
};

// Prepares `plan`; fails (as an I/O error) when a source is no open
// descriptor or a target is negative or given twice.
std::expected<PreparedSpawn, Error> prepare_spawn(const SpawnPlan& plan);

// Forks, runs the prepared child and waits until it has called exec. Fails
// with the system's error when the fork fails or the child cannot place a
// descriptor, enter its directory or exec the program (it reports its errno
// through a close-on-exec pipe before it exits with 127; that child is
// reaped here).
std::expected<pid_t, Error> fork_and_exec(const PreparedSpawn& prepared);

}  // namespace tavolen::base
