#pragma once

// Test seam: the Chromium end of a DevTools pipe, played by a test. It
// reads the messages the code under test sends and writes canned responses
// and events.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/chromium/message_framer.h"

namespace tavolen::app::chromium::testing {

class FakeDevToolsPeer {
 public:
  // Makes the socket pair; the other end is for the connection under test.
  FakeDevToolsPeer() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      fd_ = pair[0];
      their_fd_ = pair[1];
    }
  }
  ~FakeDevToolsPeer() {
    if (fd_ >= 0) ::close(fd_);
    if (their_fd_ >= 0) ::close(their_fd_);
  }
  FakeDevToolsPeer(const FakeDevToolsPeer&) = delete;
  FakeDevToolsPeer& operator=(const FakeDevToolsPeer&) = delete;

  // The end handed to DevToolsConnection::open (ownership moves with it).
  int take_their_fd() {
    const int fd = their_fd_;
    their_fd_ = -1;
    return fd;
  }

  // The next message sent to Chromium, or nothing within `timeout`.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (queued_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fds{fd_, POLLIN, 0};
      if (::poll(&fds, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      auto messages = framer_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      if (!messages) return std::nullopt;
      for (auto& text : *messages) queued_.push_back(nlohmann::json::parse(text));
    }
    auto message = std::move(queued_.front());
    queued_.pop_front();
    return message;
  }
  // The next message, which the test needs: when none comes within
  // `timeout` the test fails and this is null.
  nlohmann::json expect_next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto message = next(timeout);
    if (!message) {
      ADD_FAILURE() << "no message was sent to Chromium";
      return nullptr;
    }
    return std::move(*message);
  }

  // Writes raw bytes (a message needs its NUL).
  void write_raw(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t wrote = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (wrote <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
  void write(const nlohmann::json& message) { write_raw(frame_message(message.dump())); }

  // Answers `request` with a result (or an error object).
  void answer(const nlohmann::json& request, nlohmann::json result) {
    nlohmann::json message = {{"id", request["id"]}, {"result", std::move(result)}};
    if (request.contains("sessionId")) message["sessionId"] = request["sessionId"];
    write(message);
  }
  void answer_error(const nlohmann::json& request, nlohmann::json error) {
    nlohmann::json message = {{"id", request["id"]}, {"error", std::move(error)}};
    if (request.contains("sessionId")) message["sessionId"] = request["sessionId"];
    write(message);
  }
  void event(const std::string& method, nlohmann::json params, const std::string& session = "") {
    nlohmann::json message = {{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    write(message);
  }

  // Closes Chromium's end, as when it exits.
  void hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int their_fd_ = -1;
  MessageFramer framer_;
  std::deque<nlohmann::json> queued_;
};

}  // namespace tavolen::app::chromium::testing
