#pragma once

#include <sys/types.h>

#include <chrono>

namespace tavolen::base {

// Whom the signals of a stop reach.
enum class StopTarget {
  kProcess,  // the child alone
  kGroup,    // the process group the child leads, so all it started
};

// How a child is stopped: what it is sent first, to whom, and how long it
// has to end by itself before SIGKILL.
struct ChildStop {
  int first_signal = 0;  // 0: none, only the grace
  StopTarget target = StopTarget::kProcess;
  std::chrono::milliseconds grace{0};
};

// Stops a child of ours that has not been reaped: `first_signal` to the
// target, up to `grace` for the child to exit, then SIGKILL to the target.
// A single process gets SIGKILL only while it still runs; a group gets it
// in any case, once the child has exited or the grace is over, so that
// nothing the child started outlives it. The child is not reaped here: that
// stays the caller's, and until then its id (and its group's) cannot be
// given to another process, so the signals reach no one else. True when the
// child was still running after the grace.
bool stop_child(pid_t pid, const ChildStop& stop);

}  // namespace tavolen::base
