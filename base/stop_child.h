#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <stop_token>

namespace tavolen::base {

// Whom the signals of a stop reach.
enum class StopTarget {
  kProcess,  // the child alone
  kGroup,    // the process group the child leads, so all it started
};

// When a group target is sent SIGKILL.
enum class GroupKill {
  // Once the child has exited or the grace is over, so that nothing the
  // child started outlives it.
  kAlways,
  // Only when the child outlived the grace: a child that ended in time is
  // trusted to have ended what it started.
  kAfterGrace,
};

// How a child is stopped: what it is sent first, to whom, how long it has
// to end by itself before SIGKILL, and whether a group gets SIGKILL also
// when the child ended in time.
struct ChildStop {
  int first_signal = 0;  // 0: none, only the grace
  StopTarget target = StopTarget::kProcess;
  std::chrono::milliseconds grace{0};
  GroupKill group_kill = GroupKill::kAlways;
};

// Stops a child of ours that has not been reaped: `first_signal` to the
// target, up to `grace` for the child to exit, then SIGKILL to the target.
// A single process gets SIGKILL only while it still runs; a group gets it
// when the child outlived the grace and, with GroupKill::kAlways, also once
// the child has exited. The child is not reaped here: that stays the
// caller's, and until then its id (and its group's) cannot be given to
// another process, so the signals reach no one else. True when the child
// was still running after the grace.
bool stop_child(pid_t pid, const ChildStop& stop);

// Sends one signal of a stop to whom it is meant for.
using StopSignaller = std::function<void(int signal)>;

// The same stop for a child whose signals are meant for others than the
// child itself or the group it leads (a sandbox's launcher, whose command
// runs in a group the launcher made): each signal goes through `send`,
// under the rule of `stop` (its target says whether SIGKILL follows an
// exit in time), while the exit waited for is still `pid`'s, a child of
// ours not yet reaped. Once `abandon` is requested the wait ends at once
// and nothing more is sent: the caller gave up on the stop and ends the
// child its own way. True when the child had not exited when the wait
// ended.
bool stop_child(pid_t pid, const ChildStop& stop, const StopSignaller& send,
                std::stop_token abandon = {});

}  // namespace tavolen::base
