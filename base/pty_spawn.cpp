/*
 * Opens a pseudo-terminal pair, sizes it, and rewrites the caller's plan so that the child's
 * descriptors 0 to 2 all come from the slave. The plan then passes through prepare_spawn and
 * fork_and_exec, and the master goes back to the caller with the pid.
 */
#include "base/pty_spawn.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "base/prepared_spawn.h"
#include "base/try.h"

namespace tavolen::base {

namespace {

std::unexpected<Error> terminal_errno(int error_number = errno) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

struct PtyPair {
  FileDescriptor master;
  FileDescriptor slave;
};

// Both sides open close-on-exec from the start, so no child started by
// another thread meanwhile inherits them.
std::expected<PtyPair, Error> open_pty(TerminalSize size) {
  FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return terminal_errno();
  // The slave cannot be opened before the master has been granted and unlocked.
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return terminal_errno();
  std::array<char, 128> name{};
  if (::ptsname_r(master.get(), name.data(), name.size()) != 0) return terminal_errno();
  auto slave = TRY(FileDescriptor::open(name.data(), O_RDWR | O_NOCTTY));
  winsize cells{};
  // A size of 0 or less becomes 1, so rows of -5 give a ws_row of 1.
  cells.ws_row = static_cast<unsigned short>(std::max(size.rows, 1));
  cells.ws_col = static_cast<unsigned short>(std::max(size.cols, 1));
  if (::ioctl(master.get(), TIOCSWINSZ, &cells) != 0) return terminal_errno();
  return PtyPair{std::move(master), std::move(slave)};
}

}  // namespace

std::expected<PtyChild, Error> spawn_in_pty(SpawnPlan plan, TerminalSize size) {
  auto pty = TRY(open_pty(size));
  // The plan's own placements of 0 to 2 must go first, since prepare_spawn fails on a target given
  // twice.
  std::erase_if(plan.descriptors, [](const ChildDescriptor& d) { return d.target <= 2; });
  // Where the first slave entry will stand: with two placements kept it is 2, and sources[2] is
  // then the slave's copy. This relies on sources keeping the order of plan.descriptors.
  const std::size_t first_standard = plan.descriptors.size();
  for (const int target : {0, 1, 2}) plan.descriptors.push_back({pty.slave.get(), target});
  plan.session = ChildSession::kNewSession;
  auto prepared = TRY(prepare_spawn(plan));
  prepared.controlling_terminal = prepared.sources[first_standard].get();
  const pid_t pid = TRY(fork_and_exec(prepared));
  return PtyChild{pid, std::move(pty.master)};
}

}  // namespace tavolen::base
