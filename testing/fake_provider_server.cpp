/*
 * Runs an HTTP server on the loopback interface that plays back scripted answers and records what
 * clients sent. The accept loop gives each connection a thread in `serve`, which reads one
 * request, takes its answer from the responders or else from the queue, records the request and
 * writes the chunks. A request's index is its place in `requests_` and also finds its chunk times
 * and disconnect flag. `mutex_` guards this record, and `changed_` wakes the waiting callers when
 * it grows. An answer must be in place before its request is matched, or the client gets a 500.
 */
#include "testing/fake_provider_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "base/file.h"

namespace tavolen::testing {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  // `end` is the index of the last character kept, hence the + 1: for " 42 " begin is 1, end is 2
  // and two characters are copied.
  return std::string(text.substr(begin, end - begin + 1));
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 529:
      return "Overloaded";
    default:
      return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) { return base::send_all(fd, bytes).has_value(); }

// Reads one request (head and Content-Length body); nullopt when the client
// closed first or sent something unreadable.
std::optional<ReceivedRequest> read_request(int fd, int stop_fd) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  // Waits without a timeout on both the client and the stop pipe, so the destructor can end a
  // thread whose client sends nothing. False means stop, error or end of stream.
  auto read_more = [&] {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    if (fds[1].revents) return false;
    const auto count = base::read_some(fd, buffer);
    if (!count || *count == 0) return false;
    data.append(buffer, *count);
    return true;
  };
  // Searches all of `data` again after each read, since the blank line may be split between two
  // reads. The last read may already have brought part of the body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return std::nullopt;
  }

  ReceivedRequest request;
  // This view points into `data`, which may reallocate when the body is read, so everything kept
  // from the head is copied into strings before that.
  std::string_view head(data.data(), head_end);
  const auto first_line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, first_line_end);
  const auto space1 = request_line.find(' ');
  // If no first space was found, `space1 + 1` wraps to 0 and this search is harmless; the check
  // below rejects the request.
  const auto space2 = request_line.find(' ', space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(request_line.substr(0, space1));
  request.target = std::string(request_line.substr(space1 + 1, space2 - space1 - 1));

  std::size_t content_length = 0;
  bool expects_continue = false;
  std::size_t position =
      first_line_end == std::string_view::npos ? head.size() : first_line_end + 2;
  while (position < head.size()) {
    auto line_end = head.find("\r\n", position);
    if (line_end == std::string_view::npos) line_end = head.size();
    const std::string_view line = head.substr(position, line_end - position);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      // Names are stored in lower case, which `ReceivedRequest::header` relies on when it
      // compares.
      std::string name = lower(line.substr(0, colon));
      std::string value = trim(line.substr(colon + 1));
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "expect" && lower(value) == "100-continue") expects_continue = true;
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    // After the last line this lies beyond the end of the head, which ends the loop.
    position = line_end + 2;
  }

  // Must come before the body is read: a client that sent this header may hold its body back until
  // it sees the interim answer.
  if (expects_continue && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  const std::size_t body_start = head_end + 4;
  // The subtraction cannot wrap, because `data` already holds the four bytes of the blank line
  // that `body_start` skips.
  while (data.size() - body_start < content_length) {
    if (!read_more()) return std::nullopt;
  }
  request.body = data.substr(body_start, content_length);
  // Stamped on arrival, before any lock: matching the request to its answer
  // is the server's own work, not the client's latency.
  request.received_at = std::chrono::steady_clock::now();
  return request;
}

// `length` is used only when the body is not chunked. The connection is announced as closing
// because `serve` handles a single request on it.
std::string response_head(const ScriptedResponse& response, bool chunked, std::size_t length) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head += chunked ? "Transfer-Encoding: chunked\r\n"
                  : "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// The size is in hexadecimal: "hello" becomes "5\r\nhello\r\n", and 16 bytes start with "10". An
// empty input would give "0\r\n\r\n", the mark that ends a chunked body, so `serve` does not send
// frames for empty chunks.
std::string chunk_frame(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return std::string(size) + std::string(bytes) + "\r\n";
}

}  // namespace

ScriptedResponse ScriptedResponse::event_stream(std::vector<std::string> chunks,
                                                std::chrono::milliseconds gap) {
  ScriptedResponse response;
  response.headers = {{"Content-Type", "text/event-stream"}};
  for (auto& chunk : chunks) response.chunks.push_back({std::move(chunk), gap});
  return response;
}

ScriptedResponse ScriptedResponse::silence() {
  ScriptedResponse response;
  response.silent = true;
  return response;
}

ScriptedResponse ScriptedResponse::with_body(int status, std::string body,
                                             std::string content_type) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(content_type)}};
  response.chunks.push_back({std::move(body), {}});
  return response;
}

// Finds the name in any letter case; when a header was repeated, the first value received wins.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

// With exceptions off, a body that is not JSON gives a discarded value, which the caller can test
// with `is_discarded()`.
nlohmann::json ReceivedRequest::json() const {
  return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

FakeProviderServer::FakeProviderServer() {
  if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which `getsockname` then reads back for `base_url`.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses the listening socket and the stop pipe. Clients that connect
  // earlier wait in the listen backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeProviderServer::~FakeProviderServer() {
  // The flag is set before the wakeup so that a woken thread sees it. The byte is never read, so
  // the pipe stays readable and wakes every polling thread, not just one.
  stopping_ = true;
  // A failed wakeup leaves nothing to recover: the pipe is ours and empty.
  [[maybe_unused]] auto woken = base::write_all(stop_pipe_[1], "x");
  // Once the acceptor has ended no connection can be added, so the list taken below is complete.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined without the lock, because `serve` needs `mutex_` to finish. A `hold`
    // that does not return would block the join.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string FakeProviderServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeProviderServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  responses_.push_back(std::move(response));
}

// Responders are asked in the order they were added. The call waits while one is running, so a
// responder must not call it itself.
void FakeProviderServer::respond_with(Responder responder) {
  std::lock_guard lock(responders_mutex_);
  responders_.push_back(std::move(responder));
}

std::vector<std::chrono::steady_clock::time_point> FakeProviderServer::chunk_times(
    std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < chunk_times_.size() ? chunk_times_[index]
                                     : std::vector<std::chrono::steady_clock::time_point>{};
}

std::vector<ReceivedRequest> FakeProviderServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ReceivedRequest> FakeProviderServer::requests_since(std::size_t first) const {
  std::lock_guard lock(mutex_);
  // With five requests, first = 2 returns the last three, while 5 or more returns none instead of
  // forming an iterator past the end.
  if (first >= requests_.size()) return {};
  return {requests_.begin() + static_cast<std::ptrdiff_t>(first), requests_.end()};
}

std::size_t FakeProviderServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::optional<std::chrono::steady_clock::time_point> FakeProviderServer::received_at(
    std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= requests_.size()) return std::nullopt;
  return requests_[index].received_at;
}

// True at once if enough requests are already recorded; at the timeout the result is whether the
// count has been reached by then.
bool FakeProviderServer::wait_for_requests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool FakeProviderServer::wait_for_chunks(std::size_t index, std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // The index is checked first because the request itself may not have arrived yet.
    return index < chunk_times_.size() && chunk_times_[index].size() >= count;
  });
}

bool FakeProviderServer::wait_for_client_disconnect(std::size_t index,
                                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return index < disconnected_.size() && disconnected_[index]; });
}

void FakeProviderServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // An interrupted poll leaves both `revents` at 0, so the loop simply goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without this, small chunks could be held back to be merged with later ones, and the scripted
    // gaps would not reach the client as written.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // The new thread owns the descriptor and closes it whichever way `serve` returns.
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

// Waits out the delay while watching the client. False means that the client left, the poll failed
// or the server is stopping; callers check `stopping_` to keep a shutdown from being recorded as a
// disconnect.
bool FakeProviderServer::pause(int fd, std::chrono::milliseconds delay) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (stopping_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_pipe_[0], POLLIN, 0}};
    // The time left is clamped to 0 because a negative timeout would make poll wait forever.
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready == 0) return true;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
    if (fds[0].revents & POLLIN) {
      char byte;
      // Peeking tells a closed connection from extra data without consuming any. Unread data would
      // make every further poll return immediately, hence the plain sleep that follows.
      if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
      // The client sent more; nothing here reads it. Wait out the delay.
      std::this_thread::sleep_until(deadline);
      return !stopping_;
    }
  }
}

void FakeProviderServer::note_disconnect(std::size_t index) {
  std::lock_guard lock(mutex_);
  disconnected_[index] = true;
  changed_.notify_all();
}

void FakeProviderServer::serve(int fd) {
  auto request = read_request(fd, stop_pipe_[0]);
  // A request that could not be read is not recorded and uses up no scripted answer.
  if (!request) return;

  ScriptedResponse response;
  std::size_t index = 0;
  {
    // Responders run one at a time, in the order requests are matched, under
    // their own lock: a slow responder delays the next match, never a caller
    // reading what the server received.
    std::lock_guard matching(responders_mutex_);
    std::optional<ScriptedResponse> answered;
    for (const auto& responder : responders_) {
      // The request is not recorded yet, so a responder that asks for `request_count` does not see
      // its own. The first responder to answer ends the search and leaves the queue untouched.
      answered = responder(*request);
      if (answered) break;
    }
    // Taken while `responders_mutex_` is held; code that needs both locks must keep this order.
    std::lock_guard lock(mutex_);
    if (answered) {
      response = std::move(*answered);
    } else if (responses_.empty()) {
      response = ScriptedResponse::with_body(500, "no scripted response", "text/plain");
    } else {
      response = std::move(responses_.front());
      responses_.pop_front();
    }
    // The three lists grow together under one lock, so the index is valid in each of them from
    // here on.
    index = requests_.size();
    requests_.push_back(std::move(*request));
    disconnected_.push_back(false);
    chunk_times_.emplace_back();
    changed_.notify_all();
  }

  // Runs with no lock held and after the request was recorded, so a test can wait for the request
  // while the answer is still held back.
  if (response.hold) response.hold();
  if (response.silent) {
    // Not even a status line is sent. The one-second pauses repeat until the client leaves or the
    // server stops.
    while (pause(fd, std::chrono::milliseconds(1000))) {
    }
    if (!stopping_) note_disconnect(index);
    return;
  }

  const bool delayed = std::any_of(response.chunks.begin(), response.chunks.end(),
                                   [](const BodyChunk& c) { return c.delay_before.count() > 0; });
  // One undelayed chunk "{}" with a complete ending goes out with Content-Length 2. Other endings
  // need chunked framing, so that the client can tell the body was left unfinished.
  const bool chunked = delayed || response.chunks.size() > 1 ||
                       response.ending != ScriptedResponse::Ending::Complete;
  std::size_t length = 0;
  for (const auto& chunk : response.chunks) length += chunk.bytes.size();

  if (!send_all(fd, response_head(response, chunked, length))) return note_disconnect(index);
  for (const auto& chunk : response.chunks) {
    if (chunk.delay_before.count() > 0 && !pause(fd, chunk.delay_before)) {
      if (!stopping_) note_disconnect(index);
      return;
    }
    if (chunk.hold) chunk.hold();
    const std::string frame = chunked ? chunk_frame(chunk.bytes) : chunk.bytes;
    // Taken as the write starts: a latency measured from here includes the
    // write itself.
    const auto writing_at = std::chrono::steady_clock::now();
    // An empty chunk writes nothing but still gets a time below, which keeps the times in step
    // with the scripted chunks.
    if (!chunk.bytes.empty() && !send_all(fd, frame)) return note_disconnect(index);
    {
      std::lock_guard lock(mutex_);
      // Added after the write succeeded, so a return from `wait_for_chunks` means the bytes were
      // handed to the socket.
      chunk_times_[index].push_back(writing_at);
      changed_.notify_all();
    }
  }

  // Only a complete ending sends the closing zero chunk. Abort cuts the connection without it, and
  // HoldOpen leaves the client waiting for more until it disconnects or the server stops.
  switch (response.ending) {
    case ScriptedResponse::Ending::Complete:
      if (chunked) send_all(fd, "0\r\n\r\n");
      break;
    case ScriptedResponse::Ending::Abort:
      ::shutdown(fd, SHUT_RDWR);
      break;
    case ScriptedResponse::Ending::HoldOpen:
      while (pause(fd, std::chrono::milliseconds(1000))) {
      }
      if (!stopping_) note_disconnect(index);
      break;
  }
}

// `dump()` without indentation escapes line breaks inside strings, so the data stays on one line
// and the blank line ends the event. Strings must be valid UTF-8, or it throws.
std::string sse_event(std::string_view name, const nlohmann::json& data) {
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

// Offsets count from the start of the text and must ascend within its length: "abcdef" at {2, 5}
// gives "ab", "cde" and "f". A repeated offset gives an empty piece.
std::vector<std::string> split_at(std::string_view text, const std::vector<std::size_t>& offsets) {
  std::vector<std::string> chunks;
  std::size_t start = 0;
  for (std::size_t offset : offsets) {
    chunks.emplace_back(text.substr(start, offset - start));
    start = offset;
  }
  chunks.emplace_back(text.substr(start));
  return chunks;
}

// `size` must be above 0, or the loop never advances. "abcdefg" by 3 gives "abc", "def" and "g";
// empty text gives no pieces.
std::vector<std::string> split_every(std::string_view text, std::size_t size) {
  std::vector<std::string> chunks;
  for (std::size_t start = 0; start < text.size(); start += size) {
    chunks.emplace_back(text.substr(start, size));
  }
  return chunks;
}

}  // namespace tavolen::testing
