#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/desktop_host.h"
#include "app/host/shell_events.h"
#include "app/terminals/pty_process.h"
#include "app/terminals/screen_feed.h"
#include "app/terminals/scrollback.h"
#include "app/terminals/terminal_writer.h"
#include "base/error.h"

namespace tavolen::app::terminals {

// The interface event that carries a terminal's output: {"id", "data"},
// the bytes of one read as numbers 0 to 255.
inline constexpr std::string_view kTerminalEvent = shell_events::kTerminalOutput;
// The most bytes one read (and so one event) takes.
inline constexpr std::size_t kReadChunk = 8192;
// Agent terminals take their ids from here upward; the interface numbers
// its own from 1.
inline constexpr std::uint64_t kFirstAgentTerminalId = std::uint64_t{1} << 48;

// What the agents are told when the terminal they mean is not open.
inline constexpr std::string_view kNoSuchTerminal =
    "no such terminal \xe2\x80\x94 pass its id from the workspace context";

// The payload of one read's event, {"data": [bytes as numbers], "id"}, as
// JSON text with its members in the order a JSON writer sorts them.
std::string output_event_text(std::uint64_t id, std::string_view bytes);

struct TerminalOptions {
  // The application's environment at the moment a shell starts.
  std::function<std::vector<std::string>()> environment;
  AccountDefaults account;
  ShellEnding ending;
};

// The options of the running application: its process environment, the
// user's account, and the usual ending of a shell.
TerminalOptions application_terminal_options();

// The registry of the process's terminals by id: a shell on a
// pseudo-terminal each, with a reader thread that passes its output on as
// events and keeps the terminal's scroll-back and screen model. Every
// operation holds the map lock, except that typed input is written by the
// terminal's own writer: a program that stops reading its input must not
// hold up the other terminals or the caller. A reader takes only its
// terminal's own locks, so the order is map, then one terminal.
class TerminalRegistry {
 public:
  explicit TerminalRegistry(TerminalOptions options = application_terminal_options());
  TerminalRegistry(const TerminalRegistry&) = delete;
  TerminalRegistry& operator=(const TerminalRegistry&) = delete;
  ~TerminalRegistry();

  // Starts a shell under `id` unless the id is open already (then nothing
  // changes). Sizes below 1 are raised to 1. Fails with the system's text
  // (what the interface is answered with); the map is unchanged then.
  std::expected<void, base::Error> open(std::shared_ptr<DesktopHost> host, std::uint64_t id,
                                        const std::optional<std::string>& cwd, int cols, int rows);
  // Types the text's bytes into the terminal, after what was typed before,
  // without waiting for the program to read them; nothing for an id not
  // open. Fails when an earlier write failed or too much input waits.
  std::expected<void, base::Error> write(std::uint64_t id, std::string_view data);
  // Resizes the pseudo-terminal and then the screen model; nothing for an
  // id not open.
  std::expected<void, base::Error> resize(std::uint64_t id, int cols, int rows);
  // Removes the terminal and ends its shell; nothing for an id not open.
  void close(std::uint64_t id);

  // The next agent terminal's id (2^48 first); ids are never reused.
  std::uint64_t take_agent_id() { return next_id_.fetch_add(1); }

  // The agents' terminal: the one under `id` when given, else the only one
  // open; a not-found error with the no-such-terminal text otherwise.
  std::expected<void, base::Error> write_to_target(std::optional<std::uint64_t> id,
                                                   std::string_view bytes);
  std::expected<std::string, base::Error> scrollback_of_target(std::optional<std::uint64_t> id);
  std::expected<ScreenReading, base::Error> screen_of_target(std::optional<std::uint64_t> id);

  // The ids open now, ascending.
  std::vector<std::uint64_t> open_ids() const;
  // The shell's process id under `id`, or none.
  std::optional<pid_t> shell_pid(std::uint64_t id) const;

  // At exit: closes every master without ending the shells, which see
  // their terminals hang up once the process is gone.
  void hang_up_all();

 private:
  struct Entry {
    PtyShell shell;
    std::shared_ptr<TerminalWriter> writer;
    std::shared_ptr<Scrollback> scrollback;
    std::shared_ptr<ScreenFeed> screen;
  };

  Entry* target(std::optional<std::uint64_t> id);

  TerminalOptions options_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::atomic<std::uint64_t> next_id_{kFirstAgentTerminalId};
};

// Which open terminal an agent means: `requested` when it is open, else
// (without a request) the only open one; none otherwise.
std::optional<std::uint64_t> pick_target(const std::vector<std::uint64_t>& open,
                                         std::optional<std::uint64_t> requested);

}  // namespace tavolen::app::terminals
