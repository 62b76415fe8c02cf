#include "base/spawn.h"

#include <signal.h>
#include <spawn.h>

#include "base/prepared_spawn.h"
#include "base/try.h"

namespace tavolen::base {

namespace {

// posix_spawn's setup objects, destroyed with the call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void add_descriptor_actions(const PreparedSpawn& p, posix_spawn_file_actions_t* actions) {
  for (std::size_t i = 0; i < p.targets.size(); ++i) {
    posix_spawn_file_actions_adddup2(actions, p.sources[i].get(), p.targets[i]);
  }
  if (p.close_other_descriptors) {
    for (const int gap : p.gaps) posix_spawn_file_actions_addclose(actions, gap);
    posix_spawn_file_actions_addclosefrom_np(actions, p.first_free);
  }
  if (!p.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions, p.cwd.c_str());
}

void set_attributes(const PreparedSpawn& p, posix_spawnattr_t* attributes) {
  short flags = 0;
  if (p.session == ChildSession::kNewSession) flags |= POSIX_SPAWN_SETSID;
  if (p.session == ChildSession::kNewProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(attributes, 0);
  }
  if (p.default_signals) {
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(attributes, &p.empty_mask);
    sigset_t every;
    sigfillset(&every);
    posix_spawnattr_setsigdefault(attributes, &every);
  }
  posix_spawnattr_setflags(attributes, flags);
}

// posix_spawn (glibc's runs the child on our memory until exec, so it is
// cheap for a large process and reports a failed exec itself) does all a
// plan asks but the parent-death signal, which needs a call between fork
// and exec.
std::expected<pid_t, Error> spawn_without_fork(const PreparedSpawn& p) {
  SpawnSetup setup;
  add_descriptor_actions(p, setup.actions());
  set_attributes(p, setup.attributes());
  // The candidates are the search path already, so each is tried as a path.
  int failure = ENOENT;
  bool denied = false;
  for (const auto& candidate : p.candidates) {
    pid_t pid = 0;
    failure = ::posix_spawn(&pid, candidate.c_str(), setup.actions(), setup.attributes(),
                            p.argv.data(), p.envp.data());
    if (failure == 0) return pid;
    if (failure == EACCES) {
      denied = true;
    } else if (failure != ENOENT && failure != ENOTDIR) {
      break;
    }
  }
  if ((failure == ENOENT || failure == ENOTDIR) && denied) failure = EACCES;
  return std::unexpected(Error::io(IoError::from_errno(failure)));
}

}  // namespace

std::expected<pid_t, Error> spawn(const SpawnPlan& plan) {
  const auto prepared = TRY(prepare_spawn(plan));
  if (plan.death_signal) return fork_and_exec(prepared);
  return spawn_without_fork(prepared);
}

}  // namespace tavolen::base
