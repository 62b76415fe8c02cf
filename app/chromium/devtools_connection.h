#pragma once

// One DevTools pipe to Chromium. A reader thread splits the incoming bytes
// into messages (message_framer.h), parses them and hands each to the route
// of its "sessionId" (the browser's own route has the empty id); a writer
// thread sends queued messages in queue order, so a caller never waits on
// the pipe. The reader thread also runs the timers of the sessions (their
// calls' time-outs), waking for the earliest.
//
// Both threads hold the connection alive until they end: after close(), or
// when Chromium closes its end or sends a message over the cap. Then every
// route hears on_closed() once.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "app/chromium/message_framer.h"
#include "base/file.h"

namespace tavolen::app::chromium {

// The receiver of one session's messages (results and events). Called on
// the reader thread, never under a lock of the connection.
class DevToolsRoute {
 public:
  virtual ~DevToolsRoute() = default;
  virtual void on_message(const nlohmann::json& message) = 0;
  virtual void on_closed() = 0;
};

class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the descriptor (a stream socket, read and written) and
  // starts the two threads.
  static std::shared_ptr<DevToolsConnection> open(int fd,
                                                  std::size_t max_message = kMaxDevToolsMessage);
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Queues one message (a JSON text, without terminator). After the end it
  // is dropped.
  void send(std::string_view json_text);

  // Messages with this "sessionId" ("" for those without one) go to the
  // route while it lives. A later route for the same id replaces it. False
  // when the connection has ended (the route would never hear of it).
  bool add_route(const std::string& session_id, std::weak_ptr<DevToolsRoute> route);
  void remove_route(const std::string& session_id);

  // Runs `task` on the reader thread once `delay` has passed (or at the end
  // of the connection, not at all).
  void after(Clock::duration delay, std::function<void()> task);

  // Ends the connection: both threads stop, the descriptor is shut down,
  // the routes hear on_closed(). Messages still queued are dropped.
  void close();
  bool closed() const;
  // Waits until both threads have ended; false on time-out. Not to be
  // called from a route (it runs on the reader thread).
  bool wait_stopped(std::chrono::milliseconds timeout) const;

 private:
  DevToolsConnection(int fd, std::size_t max_message);
  void start();
  void read_loop();
  void write_loop();
  void dispatch(const std::string& text);
  void run_due_timers();
  int poll_timeout_ms();
  void end(const std::string& reason);
  void thread_done();

  const base::FileDescriptor fd_;
  base::FileDescriptor wake_fd_;  // eventfd: a new earliest timer, or the end
  MessageFramer framer_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool closed_ = false;
  bool routes_told_ = false;
  int threads_running_ = 0;
  std::deque<std::string> outgoing_;
  std::map<std::string, std::weak_ptr<DevToolsRoute>> routes_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
};

}  // namespace tavolen::app::chromium
