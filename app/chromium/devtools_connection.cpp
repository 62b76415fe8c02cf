/*
 * Carries DevTools messages over one socket with two detached threads. Outgoing texts are framed,
 * queued and written by one thread; the other polls the socket and an eventfd, dispatches incoming
 * messages to routes by session id and runs the timers. One mutex guards the queue, routes, timers
 * and flags, and is released before any route or task is called. Whichever side ends the
 * connection goes through end(), which wakes both threads; the reader then tells the routes.
 */
#include "app/chromium/devtools_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/chromium/diagnostics.h"

namespace tavolen::app::chromium {

std::shared_ptr<DevToolsConnection> DevToolsConnection::open(int fd, std::size_t max_message) {
  std::shared_ptr<DevToolsConnection> connection(new DevToolsConnection(fd, max_message));
  // The threads are started here and not in the constructor, because shared_from_this() works only
  // once a shared_ptr owns the object.
  connection->start();
  return connection;
}

DevToolsConnection::DevToolsConnection(int fd, std::size_t max_message)
    : fd_(fd), framer_(max_message) {
  // Non-blocking, so that draining the event can never stall the reader.
  wake_fd_ = base::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

// Both threads have ended (they held the connection) when the descriptors
// close with it.
DevToolsConnection::~DevToolsConnection() = default;

void DevToolsConnection::start() {
  // Set before either thread exists, so a thread that ends at once still counts down from 2 and
  // wait_stopped() cannot see zero early.
  threads_running_ = 2;
  // Each thread keeps the connection alive until it ends, so no thread ever
  // has to join another (the last reference may go on either).
  std::thread([self = shared_from_this()] { self->read_loop(); }).detach();
  std::thread([self = shared_from_this()] { self->write_loop(); }).detach();
}

void DevToolsConnection::send(std::string_view json_text) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  outgoing_.push_back(frame_message(json_text));
  // wait_stopped() waits on the same condition variable, so waking a single waiter could miss the
  // writer.
  changed_.notify_all();
}

bool DevToolsConnection::add_route(const std::string& session_id,
                                   std::weak_ptr<DevToolsRoute> route) {
  std::lock_guard lock(mutex_);
  // Tests routes_told_ and not closed_: a route added after end() but before the reader's last
  // pass is still told of the close.
  if (routes_told_) return false;
  routes_[session_id] = std::move(route);
  return true;
}

void DevToolsConnection::remove_route(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  routes_.erase(session_id);
}

void DevToolsConnection::after(Clock::duration delay, std::function<void()> task) {
  const auto when = Clock::now() + delay;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // The reader needs waking only if its current poll would last too long. With a timer due in 100
  // ms, a new one at 300 ms changes nothing, while one at 50 ms must interrupt the poll.
  const bool earliest = timers_.empty() || when < timers_.begin()->first;
  timers_.emplace(when, std::move(task));
  if (earliest) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_.get(), &one, sizeof one);
  }
}

void DevToolsConnection::close() { end(""); }

bool DevToolsConnection::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool DevToolsConnection::wait_stopped(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return threads_running_ == 0; });
}

void DevToolsConnection::end(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // The first caller wins, so a later failure caused by the shutdown itself is neither logged
    // nor acted upon.
    if (closed_) return;
    closed_ = true;
    outgoing_.clear();
    timers_.clear();
    changed_.notify_all();
  }
  if (!reason.empty()) diagnostic(DiagnosticLevel::Warning, reason);
  // Wakes a blocked write; the reader wakes on the event.
  ::shutdown(fd_.get(), SHUT_RDWR);
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_.get(), &one, sizeof one);
}

void DevToolsConnection::thread_done() {
  std::lock_guard lock(mutex_);
  --threads_running_;
  changed_.notify_all();
}

int DevToolsConnection::poll_timeout_ms() {
  std::lock_guard lock(mutex_);
  // -1 makes poll wait without limit; a new first timer or the end interrupts it through the
  // eventfd.
  if (timers_.empty()) return -1;
  const auto wait = timers_.begin()->first - Clock::now();
  if (wait <= Clock::duration::zero()) return 0;
  // Rounded up, so a timer is never woken for before it is due.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void DevToolsConnection::run_due_timers() {
  for (;;) {
    std::function<void()> task;
    {
      // Takes one task at a time and runs it unlocked, so a task may call send(), after() or
      // close() itself. The state is checked again before the next one, so a task that closes the
      // connection is the last to run.
      std::lock_guard lock(mutex_);
      if (closed_ || timers_.empty() || timers_.begin()->first > Clock::now()) return;
      task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    task();
  }
}

void DevToolsConnection::read_loop() {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, poll_timeout_ms());
    if (closed()) break;
    if (ready < 0 && errno != EINTR) {
      end(std::string("chromium: DevTools pipe poll failed: ") + std::strerror(errno));
      break;
    }
    // Reading resets the counter to zero; left alone, the event would stay readable and every poll
    // would return at once.
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto got = ::read(wake_fd_.get(), &count, sizeof count);
    }
    // A hang-up may arrive without POLLIN, and only the read tells an orderly end (0) from an
    // error.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      const int error_number = errno;
      if (got == 0 || (got < 0 && error_number != EINTR && error_number != EAGAIN)) {
        // Chromium closing its end is a normal finish, so it passes no reason and logs nothing.
        end(got == 0 ? ""
                     : std::string("chromium: DevTools pipe read failed: ") +
                           std::strerror(error_number));
        break;
      }
      if (got > 0) {
        auto messages = framer_.feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
        if (!messages) {
          end(messages.error().own_text());
          break;
        }
        for (const auto& text : *messages) dispatch(text);
      }
    }
    run_due_timers();
  }
  // Tell every route once, outside the lock.
  std::vector<std::shared_ptr<DevToolsRoute>> routes;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that collects the routes: add_route() either gets in before this and
    // is told, or returns false. The strong references keep the routes alive through on_closed().
    routes_told_ = true;
    for (auto& [id, weak] : routes_) {
      if (auto route = weak.lock()) routes.push_back(std::move(route));
    }
    routes_.clear();
  }
  for (auto& route : routes) route->on_closed();
  // Dropped before thread_done(), so these references are gone by the time wait_stopped() reports
  // true.
  routes.clear();
  thread_done();
}

void DevToolsConnection::dispatch(const std::string& text) {
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    diagnostic(DiagnosticLevel::Warning,
               std::string("chromium: malformed DevTools message: ") + error.what());
    // Only this message is lost; the connection goes on with the next.
    return;
  }
  if (!message.is_object()) {
    diagnostic(DiagnosticLevel::Warning, "chromium: malformed DevTools message: not an object");
    return;
  }
  // A missing or non-string id leaves this empty, which selects the route registered under "".
  std::string session_id;
  if (const auto found = message.find("sessionId"); found != message.end() && found->is_string()) {
    session_id = found->get<std::string>();
  }
  std::shared_ptr<DevToolsRoute> route;
  {
    std::lock_guard lock(mutex_);
    const auto found = routes_.find(session_id);
    // An expired route gives null and its message is dropped; a live one is held until
    // on_message() returns.
    if (found != routes_.end()) route = found->second.lock();
  }
  if (route) route->on_message(message);
}

void DevToolsConnection::write_loop() {
  for (;;) {
    std::string next;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closed_ || !outgoing_.empty(); });
      if (closed_) break;
      next = std::move(outgoing_.front());
      outgoing_.pop_front();
    }
    std::string_view rest = next;
    // The socket may accept only part of a message: if 60 of 100 bytes go out, the loop continues
    // with the other 40. The lock is not held meanwhile, so callers of send() do not wait for
    // Chromium.
    while (!rest.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
      // the whole application.
      const ssize_t wrote = ::send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (wrote < 0) {
        const int error_number = errno;
        if (error_number == EINTR) continue;
        end(closed() ? ""
                     : std::string("chromium: DevTools pipe write failed: ") +
                           std::strerror(error_number));
        break;
      }
      rest.remove_prefix(static_cast<size_t>(wrote));
    }
  }
  thread_done();
}

}  // namespace tavolen::app::chromium
