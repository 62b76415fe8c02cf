#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavolen::testing {

// A desktop session and an application's secrets laid out in a folder, for
// tests of what a sandboxed command can reach: a HOME with credential files
// and a socket (as Docker Desktop's),
// a runtime folder with a session bus and a Wayland socket, an X server's
// socket folder, an SSH agent and a session bus elsewhere (listening Unix
// sockets, no server behind them), and a data directory holding stored keys,
// a database and transcripts beside its vault, in which a workspace folder
// is writable.
class SandboxStandIns {
 public:
  explicit SandboxStandIns(const std::filesystem::path& root);
  ~SandboxStandIns();
  SandboxStandIns(const SandboxStandIns&) = delete;
  SandboxStandIns& operator=(const SandboxStandIns&) = delete;

  std::filesystem::path home;
  std::filesystem::path runtime_dir;
  std::filesystem::path x11_dir;
  std::filesystem::path agent_socket;
  std::filesystem::path bus_socket;
  std::filesystem::path data_dir;
  std::filesystem::path vault;
  std::filesystem::path workspace;  // inside the vault

  // The variables of a session that names these (HOME, XDG_RUNTIME_DIR,
  // DISPLAY, SSH_AUTH_SOCK, ...), secrets in variables of many spellings,
  // and TAVOLEN_KEEP_ME, which no sandbox withholds.
  std::vector<std::pair<std::string, std::string>> variables() const;

  // One probe of the sandbox: its name, a shell condition that holds when a
  // command reaches the thing, and whether it may.
  struct Probe {
    std::string name;
    std::string condition;
    bool reachable = false;
  };
  std::vector<Probe> probes() const;

  // A shell script that prints "<name>: reached" or "<name>: hidden" for
  // each probe, one line each, in order.
  static std::string script(const std::vector<Probe>& probes);
  // What the script prints when every probe comes out as expected.
  static std::string expected_output(const std::vector<Probe>& probes);

 private:
  std::vector<int> sockets_;
};

}  // namespace tavolen::testing
