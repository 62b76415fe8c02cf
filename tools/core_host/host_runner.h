#pragma once

// Runs the headless core host executable as a child process and cuts its
// output into frames; shared by the host's test programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "testing/whole_file.h"

namespace tavolen::tools {

struct HostRun {
  int exit_status = -1;
  std::string output;
  std::string errors;
};

enum class InputKind { kPipe, kFile };

// Runs the host executable with `arguments`, feeding it `input` through a
// pipe (closed once written) or as a regular file, and collects its output.
inline HostRun run_host(const std::vector<std::string>& arguments, const std::string& input,
                        InputKind kind, const std::filesystem::path& scratch) {
  HostRun run;
  auto output = base::make_pipe();
  auto errors = base::make_pipe();
  std::optional<base::Pipe> input_pipe;
  base::FileDescriptor input_source;
  if (kind == InputKind::kPipe) {
    auto made = base::make_pipe();
    if (made) {
      input_source = std::move(made->read);
      input_pipe = std::move(*made);
    }
  } else {
    const auto file = scratch / "host-input";
    tavolen::testing::write_file(file, input);
    if (auto opened = base::FileDescriptor::open(file, O_RDONLY)) input_source = std::move(*opened);
  }
  if (!output || !errors || !input_source) {
    ADD_FAILURE() << "the host's pipes or input could not be opened";
    return run;
  }

  base::SpawnPlan plan;
  plan.program = TAVOLEN_CORE_HOST_PATH;
  plan.argv = {TAVOLEN_CORE_HOST_PATH};
  plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
  plan.descriptors = {{input_source.get(), STDIN_FILENO},
                      {output->write.get(), STDOUT_FILENO},
                      {errors->write.get(), STDERR_FILENO}};
  const auto child = base::spawn(plan);
  // Only the child keeps these ends, so the reads below end with it.
  input_source = base::FileDescriptor();
  output->write = base::FileDescriptor();
  errors->write = base::FileDescriptor();
  if (!child) {
    ADD_FAILURE() << "the host did not start: " << child.error().to_string();
    return run;
  }
  if (input_pipe) {
    // The inputs are far smaller than a pipe's buffer, so writing them whole
    // before reading the output cannot dead-lock.
    EXPECT_TRUE(base::write_all(input_pipe->write.get(), input).has_value());
    input_pipe->write = base::FileDescriptor();
  }
  run.output = base::read_to_end(output->read.get()).value_or(std::string());
  run.errors = base::read_to_end(errors->read.get()).value_or(std::string());
  if (const auto status = base::reap(*child); status && status->exited()) {
    run.exit_status = status->exit_code();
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
