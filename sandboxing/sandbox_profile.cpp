/*
 * Builds the text of a macOS Seatbelt profile for a policy. build_policy starts from a base that
 * denies by default, lets the command read files, and then appends rules for what the policy
 * opens: writing below each root or everywhere, and the network. Each root passes through
 * quoted_profile_path, so that it is resolved and escaped before it becomes part of a rule. The
 * base has to come first because it holds the version line and the default that the later rules
 * loosen.
 */
#include "sandboxing/sandbox_profile.h"

#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace tavolen::sandboxing {

namespace {

// Adapted from a browser renderer's sandbox: process creation, the CPU and
// system facts ordinary command-line programs read, terminals, and a few
// platform services.
constexpr std::string_view kBasePolicy = R"((version 1)

; Start closed; every rule below opens one thing.
(deny default)

; Child processes may start and signal each other inside the sandbox.
(allow process-exec)
(allow process-fork)
(allow signal (target same-sandbox))
(allow process-info* (target same-sandbox))

; Writing to /dev/null is always harmless.
(allow file-write-data
  (require-all
    (path "/dev/null")
    (vnode-type CHARACTER-DEVICE)))

; CPU and system facts.
(allow sysctl-read
  (sysctl-name "hw.activecpu")
  (sysctl-name "hw.busfrequency_compat")
  (sysctl-name "hw.byteorder")
  (sysctl-name "hw.cacheconfig")
  (sysctl-name "hw.cachelinesize_compat")
  (sysctl-name "hw.cpufamily")
  (sysctl-name "hw.cpufrequency_compat")
  (sysctl-name "hw.cputype")
  (sysctl-name "hw.l1dcachesize_compat")
  (sysctl-name "hw.l1icachesize_compat")
  (sysctl-name "hw.l2cachesize_compat")
  (sysctl-name "hw.l3cachesize_compat")
  (sysctl-name "hw.logicalcpu_max")
  (sysctl-name "hw.machine")
  (sysctl-name "hw.model")
  (sysctl-name "hw.memsize")
  (sysctl-name "hw.ncpu")
  (sysctl-name "hw.nperflevels")
  (sysctl-name-prefix "hw.optional.arm.")
  (sysctl-name-prefix "hw.optional.armv8_")
  (sysctl-name "hw.packages")
  (sysctl-name "hw.pagesize_compat")
  (sysctl-name "hw.pagesize")
  (sysctl-name "hw.physicalcpu")
  (sysctl-name "hw.physicalcpu_max")
  (sysctl-name "hw.logicalcpu")
  (sysctl-name "hw.cpufrequency")
  (sysctl-name "hw.tbfrequency_compat")
  (sysctl-name "hw.vectorunit")
  (sysctl-name "machdep.cpu.brand_string")
  (sysctl-name "kern.argmax")
  (sysctl-name "kern.hostname")
  (sysctl-name "kern.maxfilesperproc")
  (sysctl-name "kern.maxproc")
  (sysctl-name "kern.osproductversion")
  (sysctl-name "kern.osrelease")
  (sysctl-name "kern.ostype")
  (sysctl-name "kern.osvariant_status")
  (sysctl-name "kern.osversion")
  (sysctl-name "kern.secure_kernel")
  (sysctl-name "kern.usrstack64")
  (sysctl-name "kern.version")
  (sysctl-name "sysctl.proc_cputype")
  (sysctl-name "vm.loadavg")
  (sysctl-name-prefix "hw.perflevel")
  (sysctl-name-prefix "kern.proc.pgrp.")
  (sysctl-name-prefix "kern.proc.pid.")
  (sysctl-name-prefix "net.routetable."))

; Reading CPU information counts as a write: the caller passes a buffer.
(allow sysctl-write
  (sysctl-name "kern.grade_cputype"))

(allow iokit-open
  (iokit-registry-entry-class "RootDomainUserClient"))

; User information look-ups.
(allow mach-lookup
  (global-name "com.apple.system.opendirectoryd.libinfo"))

; POSIX semaphores, as multiprocessing libraries use them.
(allow ipc-posix-sem)

; OpenMP runtimes registering themselves.
(allow ipc-posix-shm-read-data
  ipc-posix-shm-write-create
  ipc-posix-shm-write-unlink
  (ipc-posix-name-regex #"^/__KMP_REGISTERED_LIB_[0-9]+$"))

(allow mach-lookup
  (global-name "com.apple.PowerManagement.control"))

; Pseudo-terminals.
(allow pseudo-tty)
(allow file-read* file-write* file-ioctl
  (literal "/dev/ptmx"))
(allow file-read* file-write*
  (require-all
    (regex #"^/dev/ttys[0-9]+")
    (extension "com.apple.sandbox.pty")))
; Terminals made before the sandbox was entered lack the extension; shells
; still detect a terminal.
(allow file-ioctl
  (regex #"^/dev/ttys[0-9]+"))

; Preferences.
(allow ipc-posix-shm-read*
  (ipc-posix-name-prefix "apple.cfprefs."))
(allow mach-lookup
  (global-name "com.apple.cfprefsd.daemon")
  (global-name "com.apple.cfprefsd.agent")
  (local-name "com.apple.cfprefsd.agent"))
(allow user-preference-read)
)";

// Added after the base policy when the network is open.
constexpr std::string_view kNetworkPolicy =
    R"(; Network access, added after the base policy when it is enabled.

; Only the safe AF_SYSTEM sockets of local platform services.
(allow system-socket
  (require-all
    (socket-domain AF_SYSTEM)
    (socket-protocol 2)))

(allow mach-lookup
  ; User directory look-ups.
  (global-name "com.apple.bsd.dirhelper")
  (global-name "com.apple.system.opendirectoryd.membership")
  ; Certificate information for TLS.
  (global-name "com.apple.SecurityServer")
  (global-name "com.apple.networkd")
  (global-name "com.apple.ocspd")
  (global-name "com.apple.trustd.agent")
  ; Network configuration.
  (global-name "com.apple.SystemConfiguration.DNSConfiguration")
  (global-name "com.apple.SystemConfiguration.configd"))

(allow sysctl-read
  (sysctl-name-regex #"^net.routetable"))
)";

// Appends to a profile that already holds the base policy; the text has no version line or default
// of its own. The general rules for outbound and inbound traffic come last, after the platform
// services that name look-ups and TLS use.
void append_network_section(std::string& profile) {
  profile += '\n';
  profile += kNetworkPolicy;
  profile += "\n(allow network-outbound)\n(allow network-inbound)\n(allow system-socket)\n";
}

}  // namespace

// Gives the path as a string literal of the profile language, with its quotes. Seatbelt matches
// resolved paths: on macOS /tmp is a link to /private/tmp, so a rule that names /tmp would not
// match a write there.
std::string quoted_profile_path(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(root, error);
  // A root that cannot be resolved, for instance because it does not exist yet, keeps the spelling
  // it was given.
  if (error) resolved = root;
  const std::string text = base::to_lossy_utf8(resolved.native());
  std::string quoted = "\"";
  // A bare quote would end the literal early, and the rest of the path would be read as profile
  // text; a bare backslash would start an escape. A folder named a"b is therefore written as a\"b.
  for (char c : text) {
    if (c == '\\') {
      quoted += "\\\\";
    } else if (c == '"') {
      quoted += "\\\"";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// ReadOnly matches neither branch below, so its profile is the base plus the read rule: no write
// rule beyond those of the base, and no network section.
std::string build_policy(const SandboxPolicy& policy) {
  std::string profile(kBasePolicy);
  profile += "\n(allow file-read*)\n";
  if (const auto* write = std::get_if<sandbox::WorkspaceWrite>(&policy)) {
    // Each root gets a rule of its own, and subpath covers the root and everything below it. An
    // empty list adds no rule, which leaves the files as read-only as under ReadOnly.
    for (const auto& root : write->writable_roots) {
      profile += "(allow file-write* (subpath " + quoted_profile_path(root) + "))\n";
    }
    if (write->network_access) append_network_section(profile);
  } else if (std::holds_alternative<sandbox::FullAccess>(policy)) {
    profile += "(allow file-write*)\n";
    // Full access has no network switch: the section is added unconditionally, in line with
    // policy_allows_network, which returns true for this policy.
    append_network_section(profile);
  }
  return profile;
}

}  // namespace tavolen::sandboxing
