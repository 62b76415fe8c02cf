#pragma once

// A live headless host for tests that talk to it over time: requests are
// written while the host runs, and frames are read as they come, each wait
// bounded. Shared by the host's test and benchmark programs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/json_writer.h"
#include "jsonrpc/record_reader.h"
#include "transport/frame_codec.h"

extern char** environ;

namespace tavolen::tools {

class HostSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the host on `data_dir` with the process environment plus `env`
  // (a value replaces the inherited one).
  HostSession(const std::filesystem::path& data_dir,
              const std::map<std::string, std::string>& env) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : env) merged[name] = value;
    std::vector<std::string> lines;
    lines.reserve(merged.size());
    for (const auto& [name, value] : merged)
      lines.push_back(std::string(name).append("=").append(value));
    std::vector<char*> envp;
    envp.reserve(lines.size() + 1);
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    const std::string data = data_dir.string();
    std::vector<char*> argv{const_cast<char*>(TAVOLEN_CORE_HOST_PATH),
                            const_cast<char*>("--data-dir"), const_cast<char*>(data.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    const int spawned =
        posix_spawn(&child_, TAVOLEN_CORE_HOST_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    input_ = in_pipe[1];
    output_ = out_pipe[0];
    if (spawned != 0) child_ = -1;
  }

  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  ~HostSession() {
    if (child_ > 0) {
      finish(std::chrono::seconds(10));
      if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
      }
    }
    if (output_ >= 0) ::close(output_);
  }

  bool started() const { return child_ > 0; }

  // The host's process id; -1 when it did not start or has exited.
  pid_t pid() const { return child_; }

  // Writes one request; gives its id.
  std::int64_t request(const std::string& method,
                       std::optional<jsonrpc::Value> params = std::nullopt) {
    const std::int64_t id = next_id_++;
    jsonrpc::Value message{{"id", id}, {"method", method}};
    if (params) message["params"] = std::move(*params);
    write_raw(transport::encode_frame(jsonrpc::write_json(message)));
    return id;
  }

  void write_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && input_ >= 0) {
      const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

  // The next frame's body and the time its last byte was read (not the time
  // it was parsed, which may be later when one read brought several frames);
  // none once `timeout` passed or the output ended.
  std::optional<std::pair<jsonrpc::Value, Clock::time_point>> next_frame(
      std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Whole frames are taken before the next read, so a whole frame in the
      // buffer was completed by the latest read.
      if (auto body = take_frame()) return std::pair{jsonrpc::Value::parse(*body), last_read_at_};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || output_ < 0) return std::nullopt;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      last_read_at_ = Clock::now();
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(output_);
        output_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads frames until one satisfies `done` (included); every frame read is
  // kept in `seen`. False on time-out.
  bool read_until(const std::function<bool(const jsonrpc::Value&)>& done,
                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      auto frame = next_frame(std::max(left, std::chrono::milliseconds(0)));
      if (!frame) return false;
      seen.push_back(frame->first);
      if (done(frame->first)) return true;
    }
  }

  // The reply to request `id` (waiting for it).
  std::optional<jsonrpc::Value> reply(std::int64_t id, std::chrono::milliseconds timeout) {
    for (const auto& frame : seen) {
      if (is_reply(frame, id)) return frame;
    }
    if (!read_until([id](const jsonrpc::Value& frame) { return is_reply(frame, id); }, timeout)) {
      return std::nullopt;
    }
    return seen.back();
  }

  // Closes the input and waits for the host to exit; its exit status, or -1.
  int finish(std::chrono::milliseconds timeout) {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
    read_until([](const jsonrpc::Value&) { return false; }, timeout);
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, 0) == child_) {
      child_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
    }
    return -1;
  }

  static bool is_reply(const jsonrpc::Value& frame, std::int64_t id) {
    return frame.contains("id") && frame["id"] == id && !frame.contains("method");
  }

  std::vector<jsonrpc::Value> seen;

 private:
  std::optional<std::string> take_frame() {
    constexpr std::string_view kHeader = "Content-Length: ";
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos || !buffer_.starts_with(kHeader)) return std::nullopt;
    const auto length = std::stoul(buffer_.substr(kHeader.size(), end - kHeader.size()));
    if (buffer_.size() < end + 4 + length) return std::nullopt;
    std::string body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return body;
  }

  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  Clock::time_point last_read_at_;
  std::int64_t next_id_ = 1;
};

}  // namespace tavolen::tools
