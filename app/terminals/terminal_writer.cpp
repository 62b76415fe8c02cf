/*
 * Callers append bytes to one shared string under a mutex, and a detached thread takes the whole
 * string at once and writes it to the descriptor with the mutex released. A condition variable
 * wakes the thread for new input or a stop. The first write error is kept as the answer to later
 * calls, and it ends the thread just as a stop does.
 */
#include "app/terminals/terminal_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tavolen::app::terminals {

namespace {

// A failure shown by the given text, as the system's own failures are.
base::Error writer_failure(std::errc code, std::string text) {
  return base::Error::io(base::IoError{std::make_error_code(code), std::move(text)});
}

}  // namespace

std::expected<std::shared_ptr<TerminalWriter>, base::Error> TerminalWriter::start(
    base::FileDescriptor fd) {
  auto writer = std::make_shared<TerminalWriter>(std::move(fd));
  try {
    // The lambda's copy of the pointer keeps the writer alive until run() returns, so callers
    // dropping theirs does not end the thread.
    std::thread([writer] { writer->run(); }).detach();
  } catch (const std::system_error& error) {
    // The writer, and with it the descriptor, ends here.
    return std::unexpected(base::Error::internal(error.what()));
  }
  return writer;
}

std::expected<void, base::Error> TerminalWriter::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  // All or nothing: with 1,048,570 bytes queued, 6 more fit and 7 are refused whole. Bytes the
  // thread has already taken no longer count.
  if (queued_.size() + bytes.size() > kMostQueuedInput) {
    return std::unexpected(
        writer_failure(std::errc::resource_unavailable_try_again, std::string(kInputNotRead)));
  }
  queued_.append(bytes);
  changed_.notify_all();
  return {};
}

void TerminalWriter::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  queued_.clear();
  changed_.notify_all();
}

void TerminalWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopped_ || !queued_.empty(); });
    if (stopped_) break;
    // Written outside the lock, so callers can queue more meanwhile.
    std::string bytes = std::move(queued_);
    // A moved-from string has unspecified contents, and the wait above relies on it being empty.
    queued_.clear();
    lock.unlock();
    std::string_view rest = bytes;
    int error = 0;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(fd_.get(), rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        error = errno;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    lock.lock();
    if (error != 0) {
      failure_ = writer_failure(static_cast<std::errc>(error), std::strerror(error));
      queued_.clear();
    }
    changed_.notify_all();
    if (failure_) break;
  }
  lock.unlock();
  (void)fd_.close();
}

}  // namespace tavolen::app::terminals
