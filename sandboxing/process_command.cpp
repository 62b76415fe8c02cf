/*
 * Turns a sandbox request and a description of the host into a process ready to start, without
 * starting it. The masks are worked out once and then steer the launcher's options, the extra
 * mount for the reaper and TMPDIR. The argument list nests two programs: the launcher runs the
 * reaper, which receives the request's own command.
 */
#include "sandboxing/process_command.h"

#include <unistd.h>  // access

#include <algorithm>
#include <system_error>

#include "sandboxing/bwrap_arguments.h"

namespace tavolen::sandboxing {

namespace {

// Descriptors 0 to 2 are the standard streams, so the report pipes take the next two. Each number
// goes both into the arguments and into the command's fields, and the two must agree.
constexpr int kStatusFd = 3;
constexpr int kExitReportFd = 4;

}  // namespace

std::filesystem::path default_reaper_program() {
  static constexpr const char* kName = "tavolen-sandbox-reaper";
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kName;
  return self.parent_path() / kName;
}

std::expected<ProcessCommand, base::Error> build_command(const SandboxExecRequest& request,
                                                         const SandboxHost& host) {
  if (request.argv.empty()) return std::unexpected(base::Error::invalid_params("empty command"));
  // Without the reaper the launcher would start, then fail to run anything.
  if (::access(host.reaper.c_str(), X_OK) != 0) {
    return std::unexpected(
        base::Error::not_found("the sandbox helper is missing: " + host.reaper.string()));
  }

  ProcessCommand command;
  command.program = host.launcher;
  const auto masks = sandbox_masks(host.env, host.private_folders, host.socket_paths,
                                   host.temporary_folders, host.links_kept, host.guarded_folders);
  command.args = bwrap_arguments(request.policy, request.cwd, masks);
  // The reaper runs inside the sandbox, so it must stay reachable when it is
  // installed below a temporary folder the sandbox replaces (a build in /tmp).
  std::error_code reaper_error;
  // When the path cannot be resolved, the reaper counts as not hidden and no mount is added.
  const auto reaper = std::filesystem::canonical(host.reaper, reaper_error);
  const bool reaper_hidden =
      !reaper_error &&
      std::any_of(masks.temporary.begin(), masks.temporary.end(),
                  [&reaper](const auto& folder) { return strictly_inside(reaper, folder); });
  // The launcher applies mounts in order, so this one must follow those of the policy and masks to
  // stay visible.
  if (reaper_hidden)
    command.args.insert(command.args.end(), {"--ro-bind", reaper.native(), reaper.native()});
  // Everything after "--" belongs to the reaper: its report descriptor first, then the request's
  // arguments.
  command.args.insert(command.args.end(), {"--json-status-fd", std::to_string(kStatusFd), "--",
                                           host.reaper.string(), std::to_string(kExitReportFd)});
  command.args.insert(command.args.end(), request.argv.begin(), request.argv.end());
  command.cwd = request.cwd;
  command.status_fd = kStatusFd;
  command.exit_report_fd = kExitReportFd;

  auto sandbox_env = request.sandbox_env(kSystemSandbox);
  // Temporary files go where the sandbox has a folder of its own.
  if (!masks.temporary.empty())
    sandbox_env.emplace_back("TMPDIR", masks.temporary.front().native());
  for (const auto& entry : without_secrets(host.env)) {
    const auto name = variable_name(entry);
    if (is_desktop_socket_variable(name)) continue;
    // Dropping the host's entry keeps a name from appearing twice: with TMPDIR=/var/a on the host
    // and /tmp as first temporary folder, only TMPDIR=/tmp remains.
    const bool replaced = std::any_of(sandbox_env.begin(), sandbox_env.end(),
                                      [name](const auto& pair) { return pair.first == name; });
    if (!replaced) command.env.push_back(entry);
  }
  for (const auto& [name, value] : sandbox_env) {
    std::string assignment = name;
    assignment.append("=").append(value);
    command.env.push_back(std::move(assignment));
  }
  return command;
}

}  // namespace tavolen::sandboxing
