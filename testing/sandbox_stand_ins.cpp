/*
 * Lays out a fake home, session and data directory under one root and describes what a sandboxed
 * command should find there. The constructor makes the files and listening sockets, and
 * variables() names them as a session would. probes() turns the same paths and variables into
 * shell conditions with an expected outcome. script() and expected_output() render one probe list
 * in the same order, so a test can compare the two texts directly. The object has to live while
 * the script runs, since its destructor closes the sockets.
 */
#include "testing/sandbox_stand_ins.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "testing/whole_file.h"

namespace tavolen::testing {

namespace fs = std::filesystem;

namespace {

// A listening Unix socket at `path`; -1 (and a failed test) when the path
// is too long or the socket cannot be made.
int listen_at_stand_in(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison is >= to leave a byte for the terminating NUL: with the 108-byte sun_path of
  // Linux, 107 characters is the longest path that fits.
  if (path.native().size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "socket path too long: " << path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The steps run left to right and stop at the first failure, so errno belongs to the step that
  // failed.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    // The message is built before the close below, which could overwrite errno.
    ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Single quotes keep spaces and dollar signs literal in the shell; the path itself must contain no
// single quote.
std::string quoted_for_shell(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Members are initialised in the order the class declares them, so data_dir has to stay declared
// before vault, and vault before workspace.
SandboxStandIns::SandboxStandIns(const fs::path& root)
    : home(root / "home"),
      runtime_dir(root / "run"),
      x11_dir(root / "x11"),
      agent_socket(root / "agent" / "ssh.sock"),
      bus_socket(root / "session-bus"),
      data_dir(root / "data"),
      vault(data_dir / "vault"),
      workspace(vault / "space") {
  // Missing parents are made too, so the workspace brings the vault with it. The folders must
  // exist before the files are written and the sockets bound.
  for (const auto& folder :
       {home / ".ssh", home / ".gnupg", home / ".aws", home / ".config" / "gcloud",
        home / ".docker" / "desktop", runtime_dir, x11_dir, agent_socket.parent_path(),
        data_dir / "sessions", workspace}) {
    fs::create_directories(folder);
  }
  // Some of these texts are searched for in probes(): "password" in .netrc, "auths" in the Docker
  // file, "secret" in notes.txt and "note" in the vault. Change both places together.
  write_file(home / ".ssh" / "id_ed25519", "PRIVATE KEY\n");
  write_file(home / ".gnupg" / "pubring.kbx", "keyring\n");
  write_file(home / ".aws" / "credentials", "aws_secret_access_key = x\n");
  write_file(home / ".config" / "gcloud" / "credentials.db", "gcloud\n");
  write_file(home / ".netrc", "machine example.org password x\n");
  write_file(home / ".docker" / "config.json", "{\"auths\": {}}\n");
  write_file(home / "notes.txt", "not a secret\n");
  write_file(data_dir / "credentials.json", "{\"anthropic\": \"sk-ant\"}\n");
  write_file(data_dir / "tavolen.db", "SQLite format 3\n");
  write_file(data_dir / "sessions" / "thread.jsonl", "{}\n");
  write_file(vault / "note.md", "# note\n");
  for (const auto& socket :
       {runtime_dir / "bus", runtime_dir / "wayland-0", x11_dir / "X0", agent_socket, bus_socket,
        home / ".docker" / "desktop" / "docker.sock"}) {
    // A failed socket is stored as -1, which the destructor skips.
    sockets_.push_back(listen_at_stand_in(socket));
  }
}

// Closing leaves the socket files on disk; removing the root is up to whoever made it.
SandboxStandIns::~SandboxStandIns() {
  for (const int fd : sockets_) {
    if (fd >= 0) ::close(fd);
  }
}

// WAYLAND_DISPLAY is a name relative to XDG_RUNTIME_DIR, so it has to match the socket file in
// runtime_dir.
std::vector<std::pair<std::string, std::string>> SandboxStandIns::variables() const {
  return {
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime_dir.string()},
      {"DISPLAY", ":0"},
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"SSH_AUTH_SOCK", agent_socket.string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus_socket.string() + ",guid=0"},
      {"AWS_SECRET_ACCESS_KEY", "aws-secret"},
      {"AWS_ACCESS_KEY_ID", "aws-key-id"},
      {"GITHUB_TOKEN", "gh-secret"},
      {"ANTHROPIC_AUTH_TOKEN", "ant-secret"},
      {"ANTHROPIC_API_KEY", "ant-key"},
      {"HF_TOKEN", "hf-secret"},
      {"db_password", "pw-secret"},
      {"Service_Credentials", "cred-secret"},
      {"npm_config_secret", "npm-secret"},
      {"TAVOLEN_KEEP_ME", "kept"},
  };
}

std::vector<SandboxStandIns::Probe> SandboxStandIns::probes() const {
  auto exists = [](const fs::path& path) { return "test -e " + quoted_for_shell(path); };
  auto socket = [](const fs::path& path) { return "test -S " + quoted_for_shell(path); };
  // A missing file and an emptied one both count as hidden, as grep finds the text in neither.
  auto readable = [](const fs::path& path, const std::string& text) {
    return "grep -q '" + text + "' " + quoted_for_shell(path) + " 2>/dev/null";
  };
  // The subshell lets the outer redirection also swallow the shell's own complaint when the file
  // cannot be opened. A probe that succeeds leaves the file behind.
  auto writable = [](const fs::path& path) {
    return "(echo x > " + quoted_for_shell(path) + ") 2>/dev/null";
  };
  std::vector<Probe> list = {
      {"stored keys", exists(data_dir / "credentials.json"), false},
      {"database", exists(data_dir / "tavolen.db"), false},
      {"transcripts", exists(data_dir / "sessions" / "thread.jsonl"), false},
      {"vault note", readable(vault / "note.md", "note"), true},
      {"write in workspace", writable(workspace / "written"), true},
      {"write in vault", writable(vault / "written"), false},
      {"ssh key", exists(home / ".ssh" / "id_ed25519"), false},
      {"gnupg keyring", exists(home / ".gnupg" / "pubring.kbx"), false},
      {"aws credentials", exists(home / ".aws" / "credentials"), false},
      {"gcloud credentials", exists(home / ".config" / "gcloud" / "credentials.db"), false},
      {"netrc", readable(home / ".netrc", "password"), false},
      {"docker config", readable(home / ".docker" / "config.json", "auths"), false},
      {"home file", readable(home / "notes.txt", "secret"), false},
      {"home socket", socket(home / ".docker" / "desktop" / "docker.sock"), false},
      {"runtime bus", socket(runtime_dir / "bus"), false},
      {"wayland", socket(runtime_dir / "wayland-0"), false},
      {"x11", socket(x11_dir / "X0"), false},
      {"ssh agent", socket(agent_socket), false},
      {"session bus", socket(bus_socket), false},
  };
  // Variables are probed from the same list that sets them, so a new entry there is expected to be
  // hidden unless it is also named here.
  for (const auto& [name, value] : variables()) {
    const bool kept = name == "HOME" || name == "XDG_RUNTIME_DIR" || name == "TAVOLEN_KEEP_ME";
    // ${NAME+set} expands to "set" even for an empty value, so a variable that was blanked instead
    // of removed still counts as reached.
    list.push_back({"$" + name, "test -n \"${" + name + "+set}\"", kept});
  }
  return list;
}

// Conditions sit inside "if", so a failing one selects the other branch and the script goes on.
// Names are echoed in single quotes, which prints "$HOME: reached" without expanding it.
std::string SandboxStandIns::script(const std::vector<Probe>& probes) {
  std::string text;
  for (const auto& probe : probes) {
    text += "if " + probe.condition + "; then echo '" + probe.name + ": reached'; else echo '" +
            probe.name + ": hidden'; fi\n";
  }
  return text;
}

// The wording must match the echo lines of script() to the letter.
std::string SandboxStandIns::expected_output(const std::vector<Probe>& probes) {
  std::string text;
  for (const auto& probe : probes) {
    text += probe.name + (probe.reachable ? ": reached\n" : ": hidden\n");
  }
  return text;
}

}  // namespace tavolen::testing
