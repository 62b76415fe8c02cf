#pragma once

// Runs the headless core host executable as a child process and cuts its
// output into frames; shared by the host's test programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/whole_file.h"

extern char** environ;

namespace tavolen::tools {

struct HostRun {
  int exit_status = -1;
  std::string output;
  std::string errors;
};

inline std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return text;
}

enum class InputKind { kPipe, kFile };

// Runs the host executable with `arguments`, feeding it `input` through a
// pipe (closed once written) or as a regular file, and collects its output.
inline HostRun run_host(const std::vector<std::string>& arguments, const std::string& input,
                        InputKind kind, const std::filesystem::path& scratch) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  int input_fd = -1;
  if (kind == InputKind::kPipe) {
    EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    input_fd = in_pipe[0];
  } else {
    const auto file = scratch / "host-input";
    tavolen::testing::write_file(file, input);
    input_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(TAVOLEN_CORE_HOST_PATH)};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, TAVOLEN_CORE_HOST_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  HostRun run;
  EXPECT_EQ(spawned, 0);
  if (kind == InputKind::kPipe) {
    // The inputs are far smaller than a pipe's buffer, so writing them whole
    // before reading the output cannot dead-lock.
    EXPECT_EQ(::write(in_pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in_pipe[1]);
  }
  run.output = read_all(out_pipe[0]);
  run.errors = read_all(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  return run;
}

// Cuts the host's output into frame bodies; the host writes the canonical
// header form only, so anything else is a fault.
inline std::vector<std::string> frame_bodies(std::string_view output) {
  std::vector<std::string> bodies;
  constexpr std::string_view kHeader = "Content-Length: ";
  while (!output.empty()) {
    EXPECT_TRUE(output.starts_with(kHeader)) << output;
    const auto end = output.find("\r\n\r\n");
    if (!output.starts_with(kHeader) || end == std::string_view::npos) break;
    const auto length =
        std::stoul(std::string(output.substr(kHeader.size(), end - kHeader.size())));
    bodies.emplace_back(output.substr(end + 4, length));
    output.remove_prefix(std::min(output.size(), end + 4 + length));
  }
  return bodies;
}

// The bodies of the replies alone: the notifications a connection hears
// meanwhile (files changing under the vault, say) are left out.
inline std::vector<std::string> reply_bodies(std::string_view output) {
  auto bodies = frame_bodies(output);
  std::erase_if(bodies, [](const std::string& body) { return body.starts_with(R"({"method":)"); });
  return bodies;
}

}  // namespace tavolen::tools
