#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavolen::testing {

// One chunk of a response body, written after waiting `delay_before`.
struct BodyChunk {
  std::string bytes;
  std::chrono::milliseconds delay_before{0};
  // When set, runs on the connection's thread before the chunk is written,
  // the server's lock not held: a test that watches a stream as it comes
  // lets each chunk go once it has seen the one before, however busy the
  // machine.
  std::function<void()> hold{};
};

// What the server answers to one request.
struct ScriptedResponse {
  enum class Ending {
    Complete,  // the body ends properly
    Abort,     // the connection is dropped where the chunks end
    HoldOpen,  // the body never ends: the connection stays open until the client leaves
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<BodyChunk> chunks;
  Ending ending = Ending::Complete;
  // Takes the request and writes nothing at all, not even the status line,
  // until the client leaves.
  bool silent = false;
  // When set, runs on the connection's thread before anything is written,
  // the server's lock not held: a test holds answers back with it until it
  // lets them go together.
  std::function<void()> hold;

  // An event stream whose body is written as the given chunks, each after
  // `gap` (a short gap makes each chunk reach the client as its own read).
  static ScriptedResponse event_stream(std::vector<std::string> chunks,
                                       std::chrono::milliseconds gap = {});
  // A server that takes the request and never answers.
  static ScriptedResponse silence();
  // A status with a body written at once.
  static ScriptedResponse with_body(int status, std::string body,
                                    std::string content_type = "application/json");
};

// A request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string target;                                        // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;
  // When the whole request was read, taken on arrival (before it was matched
  // to its answer).
  std::chrono::steady_clock::time_point received_at;

  // The value of the first header of that name (any case); nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (a discarded value when it is not JSON).
  nlohmann::json json() const;
};

// Answers a request by what it carries, or declines it (nullopt).
using Responder = std::function<std::optional<ScriptedResponse>(const ReceivedRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that plays back
// scripted responses in order, one per request, and records the requests.
// Responders come first: the first one that answers a request gives its
// response, so requests of several conversations running side by side can
// be told apart. A request that none answers takes the next queued
// response; with none left it is answered 500 "no scripted response".
class FakeProviderServer {
 public:
  FakeProviderServer();
  ~FakeProviderServer();
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  void enqueue(ScriptedResponse response);
  // Adds a responder, asked after those added before it, for every later
  // request. Responders run on a connection's thread, one at a time under a
  // lock of their own (the server's state is not locked meanwhile): a
  // responder must not add responders.
  void respond_with(Responder responder);

  std::vector<ReceivedRequest> requests() const;
  // The requests from index `first` on (a caller that scans what arrived
  // copies only what it has not seen).
  std::vector<ReceivedRequest> requests_since(std::size_t first) const;
  // How many requests came so far, and when request `index` was read whole
  // (none while it has not come): without copying every body received, which
  // in a long conversation costs the caller far more than what it measures.
  std::size_t request_count() const;
  std::optional<std::chrono::steady_clock::time_point> received_at(std::size_t index) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // When the write of each chunk of the response to request `index` began,
  // in order (for latency measurements).
  std::vector<std::chrono::steady_clock::time_point> chunk_times(std::size_t index) const;

  // Waits until `count` chunks of the response to request `index` have been
  // written (an empty chunk counts once its turn has come). False on
  // time-out.
  bool wait_for_chunks(std::size_t index, std::size_t count,
                       std::chrono::milliseconds timeout) const;

  // Waits until the client of request `index` (from 0) closed its connection
  // before the response was complete. False on time-out.
  bool wait_for_client_disconnect(std::size_t index, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int fd);
  // Waits the delay; false when the server stops or the client has gone.
  bool pause(int fd, std::chrono::milliseconds delay);
  void note_disconnect(std::size_t index);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  // Taken before `mutex_` when both are held.
  std::mutex responders_mutex_;
  std::vector<Responder> responders_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ScriptedResponse> responses_;
  std::vector<ReceivedRequest> requests_;
  std::vector<bool> disconnected_;
  std::vector<std::vector<std::chrono::steady_clock::time_point>> chunk_times_;
  std::vector<std::thread> connections_;
};

// "event: <name>\ndata: <compact JSON>\n\n"
std::string sse_event(std::string_view name, const nlohmann::json& data);

// The text cut into chunks at the given byte offsets (ascending).
std::vector<std::string> split_at(std::string_view text, const std::vector<std::size_t>& offsets);

// The text cut into chunks of `size` bytes (the last may be shorter).
std::vector<std::string> split_every(std::string_view text, std::size_t size);

}  // namespace tavolen::testing
