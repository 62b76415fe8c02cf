#pragma once

#include <chrono>
#include <ostream>

#include "tools/core_host/host_options.h"

namespace tavolen::tools {

// The headless core host: boots the core on the data directory exactly as
// the application does and serves the core protocol, in Content-Length
// frames, on `input_fd` and `output_fd` until the input ends. Every reply is
// written out before it returns (waiting at most `drain_timeout` for a stuck
// output). Gives the exit status: 0, or 1 after a boot failure, which is
// reported on `errors` as "tavolen: <error>".
int run_core_host(const HostOptions& options, int input_fd, int output_fd, std::ostream& errors,
                  std::chrono::milliseconds drain_timeout = std::chrono::seconds(10));

// The executable's entry: bad usage prints the usage line on standard error
// and gives 2; otherwise the core is served on standard input and output.
int core_host_main(int argc, char** argv);

}  // namespace tavolen::tools
