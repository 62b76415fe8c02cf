/*
 * Runs shells on pseudo-terminals and keeps them in a map by id. Opening one starts the shell,
 * then its writer, scroll-back, screen feed and a detached reader thread, and puts the entry in
 * the map last. From then on output flows from the reader to the scroll-back, the screen and the
 * page without the map lock, while typing, resizing and reading back find the entry under that
 * lock.
 */
#include "app/terminals/terminal_registry.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "sandboxing/child_environment.h"

namespace tavolen::app::terminals {

namespace {

int raised_size(int size) { return std::max(size, 1); }

// One terminal's reader: each read goes to the scroll-back, then the screen
// model's queue, then the page. Ends at the end of the output or a read
// error; the terminal stays in the map and no event tells of the end.
void read_output(const std::shared_ptr<DesktopHost>& host, base::FileDescriptor fd,
                 const std::shared_ptr<Scrollback>& scrollback,
                 const std::shared_ptr<ScreenFeed>& screen, std::uint64_t id) {
  std::array<char, kReadChunk> buffer;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // On Linux a master whose shell side is closed reads as EIO, not as 0, so an error here is
    // also the ordinary end.
    if (got <= 0) break;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    // chunk is a view of buffer, which the next read overwrites. The page comes last, so when it
    // is told of some output the scroll-back already holds it.
    scrollback->append(chunk);
    screen->push(chunk);
    host->emit_text(std::string(kTerminalEvent), output_event_text(id, chunk));
  }
  screen->finish();
}

base::Error no_such_terminal() { return base::Error::not_found(std::string(kNoSuchTerminal)); }

}  // namespace

std::string output_event_text(std::uint64_t id, std::string_view bytes) {
  // The numbers 0 to 255 as text with a comma, made once: the payload is
  // then written with one fixed-size copy per byte.
  struct Number {
    std::array<char, 4> text;
    std::size_t length;
  };
  // The language runs this once even when several reader threads arrive together. The zero fill
  // gives the unused tail of a short entry such as "7," defined bytes to copy.
  static const auto kNumbers = [] {
    std::array<Number, 256> numbers{};
    for (std::size_t n = 0; n < numbers.size(); ++n) {
      const std::string text = std::to_string(n) + ',';
      std::copy(text.begin(), text.end(), numbers[n].text.begin());
      numbers[n].length = text.size();
    }
    return numbers;
  }();
  constexpr std::string_view kOpening = "{\"data\":[";
  // Four characters a byte is the worst case ("255,") and leaves room for the fixed 4-byte copies.
  // For the bytes 65 and 10 the buffer is 9 + 8 = 17 long, out moves from 9 to 12 to 15 and steps
  // back over the comma to 14; with id 7 the result is {"data":[65,10],"id":7}.
  std::string text(kOpening.size() + bytes.size() * 4, '\0');
  char* out = text.data() + kOpening.size();
  std::copy(kOpening.begin(), kOpening.end(), text.begin());
  for (const char byte : bytes) {
    // char may be signed: without the cast the byte 0xFF would index at -1 instead of 255.
    const Number& number = kNumbers[static_cast<unsigned char>(byte)];
    std::memcpy(out, number.text.data(), number.text.size());
    out += number.length;
  }
  if (!bytes.empty()) --out;  // the last comma
  text.resize(static_cast<std::size_t>(out - text.data()));
  text += "],\"id\":";
  text += std::to_string(id);
  text += '}';
  return text;
}

TerminalOptions application_terminal_options() {
  return TerminalOptions{
      .environment = sandboxing::process_environment, .account = current_account(), .ending = {}};
}

TerminalRegistry::TerminalRegistry(TerminalOptions options) : options_(std::move(options)) {}

TerminalRegistry::~TerminalRegistry() { hang_up_all(); }

std::expected<void, base::Error> TerminalRegistry::open(std::shared_ptr<DesktopHost> host,
                                                        std::uint64_t id,
                                                        const std::optional<std::string>& cwd,
                                                        int cols, int rows) {
  // Held until the entry is in the map, so two calls with the same id cannot both start a shell.
  std::lock_guard lock(mutex_);
  if (entries_.contains(id)) return {};
  rows = raised_size(rows);
  cols = raised_size(cols);
  const ShellCommand command = shell_command(cwd, options_.environment(), options_.account);
  auto shell = start_shell(command, rows, cols);
  if (!shell) return std::unexpected(std::move(shell).error());
  // The shell is running from here on, so a later failure has to end it before returning. The
  // reader and the writer get duplicates of the master, which stay open when the entry's own is
  // closed.
  auto reader_fd = shell->duplicate_master();
  if (!reader_fd) {
    end_shell(shell->pid(), options_.ending);
    return std::unexpected(std::move(reader_fd).error());
  }
  auto writer_fd = shell->duplicate_master();
  if (!writer_fd) {
    end_shell(shell->pid(), options_.ending);
    return std::unexpected(std::move(writer_fd).error());
  }
  auto writer = TerminalWriter::start(std::move(*writer_fd));
  if (!writer) {
    end_shell(shell->pid(), options_.ending);
    return std::unexpected(std::move(writer).error());
  }
  auto scrollback = std::make_shared<Scrollback>();
  auto screen = ScreenFeed::start(rows, cols);
  if (!screen) {
    (*writer)->stop();
    end_shell(shell->pid(), options_.ending);
    return std::unexpected(std::move(screen).error());
  }
  // std::thread throws when the system cannot start a thread; no reader will then finish the
  // screen, so the handler does it.
  try {
    // Nothing joins the detached thread, so it owns what it uses: the host, its descriptor and
    // shares of the scroll-back and screen. It can still be running after the entry is gone.
    std::thread(read_output, std::move(host), std::move(*reader_fd), scrollback, *screen, id)
        .detach();
  } catch (const std::system_error& error) {
    (*writer)->stop();
    (*screen)->finish();
    end_shell(shell->pid(), options_.ending);
    return std::unexpected(base::Error::internal(error.what()));
  }
  entries_.emplace(
      id, Entry{std::move(*shell), std::move(*writer), std::move(scrollback), std::move(*screen)});
  return {};
}

std::expected<void, base::Error> TerminalRegistry::write(std::uint64_t id, std::string_view data) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return {};
  return found->second.writer->write(data);
}

std::expected<void, base::Error> TerminalRegistry::resize(std::uint64_t id, int cols, int rows) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return {};
  rows = raised_size(rows);
  cols = raised_size(cols);
  // The pseudo-terminal goes first: if it refuses, the screen model keeps its old size as well.
  if (auto resized = found->second.shell.resize(rows, cols); !resized) {
    return std::unexpected(std::move(resized).error());
  }
  found->second.screen->resize(rows, cols);
  return {};
}

void TerminalRegistry::close(std::uint64_t id) {
  // Declared outside the locked block so that the entry lives on after it is erased, until the
  // shell has been ended.
  std::optional<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    removed.emplace(std::move(found->second));
    entries_.erase(found);
  }
  // Ended outside the map lock: nobody can reach the entry any more, and
  // the other terminals need not wait for the checks. The shell's end also
  // ends a write its writer may be stuck in.
  removed->writer->stop();
  end_shell(removed->shell.pid(), options_.ending);
}

// The caller must hold mutex_ for as long as it uses the pointer, as close could otherwise remove
// the entry meanwhile.
TerminalRegistry::Entry* TerminalRegistry::target(std::optional<std::uint64_t> id) {
  std::vector<std::uint64_t> open;
  open.reserve(entries_.size());
  for (const auto& [open_id, entry] : entries_) open.push_back(open_id);
  const auto chosen = pick_target(open, id);
  return chosen ? &entries_.at(*chosen) : nullptr;
}

std::expected<void, base::Error> TerminalRegistry::write_to_target(std::optional<std::uint64_t> id,
                                                                   std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Entry* entry = target(id);
  if (!entry) return std::unexpected(no_such_terminal());
  return entry->writer->write(bytes);
}

std::expected<std::string, base::Error> TerminalRegistry::scrollback_of_target(
    std::optional<std::uint64_t> id) {
  std::lock_guard lock(mutex_);
  Entry* entry = target(id);
  if (!entry) return std::unexpected(no_such_terminal());
  return entry->scrollback->text();
}

std::expected<ScreenReading, base::Error> TerminalRegistry::screen_of_target(
    std::optional<std::uint64_t> id) {
  std::lock_guard lock(mutex_);
  Entry* entry = target(id);
  if (!entry) return std::unexpected(no_such_terminal());
  return entry->screen->read();
}

std::vector<std::uint64_t> TerminalRegistry::open_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> ids;
  ids.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  return ids;
}

std::optional<pid_t> TerminalRegistry::shell_pid(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.shell.pid();
}

// The entries stay in the map, and the destructor runs this again after an earlier call. A reader
// still running keeps its duplicate of the master, so closing the entry's own does not by itself
// hang up the shell.
void TerminalRegistry::hang_up_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    entry.writer->stop();
    entry.shell.close_master();
  }
}

// A request for an id that is not open never falls back to another terminal: with {1} open, a
// request for 2 gives none and no request gives 1. With {1, 2} open, no request gives none.
std::optional<std::uint64_t> pick_target(const std::vector<std::uint64_t>& open,
                                         std::optional<std::uint64_t> requested) {
  if (requested) {
    if (std::find(open.begin(), open.end(), *requested) == open.end()) return std::nullopt;
    return requested;
  }
  if (open.size() == 1) return open.front();
  return std::nullopt;
}

}  // namespace tavolen::app::terminals
