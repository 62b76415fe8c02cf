#pragma once

// A live headless host for tests that talk to it over time: requests are
// written while the host runs, and frames are read as they come, each wait
// bounded. Shared by the host's test and benchmark programs.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "jsonrpc/json_writer.h"
#include "jsonrpc/record_reader.h"
#include "transport/frame_codec.h"

extern char** environ;

namespace tavolen::tools {

class HostSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the host on `data_dir` with the process environment plus `env`
  // (a value replaces the inherited one); `program` may name another build
  // of the host.
  HostSession(const std::filesystem::path& data_dir, const std::map<std::string, std::string>& env,
              const std::string& program = TAVOLEN_CORE_HOST_PATH) {
    auto input = base::make_pipe();
    auto output = base::make_pipe();
    if (!input || !output) return;
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : env) merged[name] = value;
    base::SpawnPlan plan;
    plan.program = program;
    plan.argv = {program, "--data-dir", data_dir.string()};
    plan.env.emplace();
    plan.env->reserve(merged.size());
    for (const auto& [name, value] : merged)
      plan.env->push_back(std::string(name).append("=").append(value));
    plan.descriptors = {{input->read.get(), STDIN_FILENO}, {output->write.get(), STDOUT_FILENO}};
    if (const auto started = base::spawn(plan)) child_ = *started;
    // Only the child keeps these ends, so the output ends when the host does.
    input_ = std::move(input->write);
    output_ = std::move(output->read);
  }

  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  ~HostSession() {
    if (child_ > 0) {
      finish(std::chrono::seconds(10));
      if (child_ > 0) {
        ::kill(child_, SIGKILL);
        (void)base::reap(child_);
      }
    }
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
    while (done < bytes.size() && input_) {
      const ssize_t n = ::write(input_.get(), bytes.data() + done, bytes.size() - done);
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
      if (left.count() <= 0 || !output_) return std::nullopt;
      pollfd ready{output_.get(), POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(output_.get(), chunk, sizeof chunk);
      last_read_at_ = Clock::now();
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        output_ = base::FileDescriptor();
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
    input_ = base::FileDescriptor();
    read_until([](const jsonrpc::Value&) { return false; }, timeout);
    if (child_ <= 0) return -1;
    const auto status = base::reap(child_);
    if (!status) return -1;
    child_ = -1;
    return status->exited() ? status->exit_code() : -1;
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
  base::FileDescriptor input_;
  base::FileDescriptor output_;
  std::string buffer_;
  Clock::time_point last_read_at_;
  std::int64_t next_id_ = 1;
};

}  // namespace tavolen::tools
