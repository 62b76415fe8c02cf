#include "sandboxing/sandbox_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace tavolen::sandboxing {

namespace {

// The rules with comments dropped and every run of white space made one blank:
// what the profile means, whatever its layout.
std::string rules_of(const std::string& profile) {
  std::string out;
  bool in_comment = false;
  bool blank = false;
  for (char c : profile) {
    if (in_comment) {
      if (c == '\n')
        in_comment = false;
      else
        continue;
    }
    if (c == ';') {
      in_comment = true;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty() && c != ')' && out.back() != '(') out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

const std::string kBaseRules =
    "(version 1) (deny default) (allow process-exec) (allow process-fork) "
    "(allow signal (target same-sandbox)) (allow process-info* (target same-sandbox)) "
    "(allow file-write-data (require-all (path \"/dev/null\") (vnode-type CHARACTER-DEVICE))) "
    "(allow sysctl-read (sysctl-name \"hw.activecpu\") (sysctl-name \"hw.busfrequency_compat\") "
    "(sysctl-name \"hw.byteorder\") (sysctl-name \"hw.cacheconfig\") "
    "(sysctl-name \"hw.cachelinesize_compat\") (sysctl-name \"hw.cpufamily\") "
    "(sysctl-name \"hw.cpufrequency_compat\") (sysctl-name \"hw.cputype\") "
    "(sysctl-name \"hw.l1dcachesize_compat\") (sysctl-name \"hw.l1icachesize_compat\") "
    "(sysctl-name \"hw.l2cachesize_compat\") (sysctl-name \"hw.l3cachesize_compat\") "
    "(sysctl-name \"hw.logicalcpu_max\") (sysctl-name \"hw.machine\") (sysctl-name \"hw.model\") "
    "(sysctl-name \"hw.memsize\") (sysctl-name \"hw.ncpu\") (sysctl-name \"hw.nperflevels\") "
    "(sysctl-name-prefix \"hw.optional.arm.\") (sysctl-name-prefix \"hw.optional.armv8_\") "
    "(sysctl-name \"hw.packages\") (sysctl-name \"hw.pagesize_compat\") "
    "(sysctl-name \"hw.pagesize\") (sysctl-name \"hw.physicalcpu\") "
    "(sysctl-name \"hw.physicalcpu_max\") (sysctl-name \"hw.logicalcpu\") "
    "(sysctl-name \"hw.cpufrequency\") (sysctl-name \"hw.tbfrequency_compat\") "
    "(sysctl-name \"hw.vectorunit\") (sysctl-name \"machdep.cpu.brand_string\") "
    "(sysctl-name \"kern.argmax\") (sysctl-name \"kern.hostname\") "
    "(sysctl-name \"kern.maxfilesperproc\") (sysctl-name \"kern.maxproc\") "
    "(sysctl-name \"kern.osproductversion\") (sysctl-name \"kern.osrelease\") "
    "(sysctl-name \"kern.ostype\") (sysctl-name \"kern.osvariant_status\") "
    "(sysctl-name \"kern.osversion\") (sysctl-name \"kern.secure_kernel\") "
    "(sysctl-name \"kern.usrstack64\") (sysctl-name \"kern.version\") "
    "(sysctl-name \"sysctl.proc_cputype\") (sysctl-name \"vm.loadavg\") "
    "(sysctl-name-prefix \"hw.perflevel\") (sysctl-name-prefix \"kern.proc.pgrp.\") "
    "(sysctl-name-prefix \"kern.proc.pid.\") (sysctl-name-prefix \"net.routetable.\")) "
    "(allow sysctl-write (sysctl-name \"kern.grade_cputype\")) "
    "(allow iokit-open (iokit-registry-entry-class \"RootDomainUserClient\")) "
    "(allow mach-lookup (global-name \"com.apple.system.opendirectoryd.libinfo\")) "
    "(allow ipc-posix-sem) "
    "(allow ipc-posix-shm-read-data ipc-posix-shm-write-create ipc-posix-shm-write-unlink "
    "(ipc-posix-name-regex #\"^/__KMP_REGISTERED_LIB_[0-9]+$\")) "
    "(allow mach-lookup (global-name \"com.apple.PowerManagement.control\")) "
    "(allow pseudo-tty) "
    "(allow file-read* file-write* file-ioctl (literal \"/dev/ptmx\")) "
    "(allow file-read* file-write* (require-all (regex #\"^/dev/ttys[0-9]+\") "
    "(extension \"com.apple.sandbox.pty\"))) "
    "(allow file-ioctl (regex #\"^/dev/ttys[0-9]+\")) "
    "(allow ipc-posix-shm-read* (ipc-posix-name-prefix \"apple.cfprefs.\")) "
    "(allow mach-lookup (global-name \"com.apple.cfprefsd.daemon\") "
    "(global-name \"com.apple.cfprefsd.agent\") (local-name \"com.apple.cfprefsd.agent\")) "
    "(allow user-preference-read)";

const std::string kNetworkRules =
    "(allow system-socket (require-all (socket-domain AF_SYSTEM) (socket-protocol 2))) "
    "(allow mach-lookup (global-name \"com.apple.bsd.dirhelper\") "
    "(global-name \"com.apple.system.opendirectoryd.membership\") "
    "(global-name \"com.apple.SecurityServer\") (global-name \"com.apple.networkd\") "
    "(global-name \"com.apple.ocspd\") (global-name \"com.apple.trustd.agent\") "
    "(global-name \"com.apple.SystemConfiguration.DNSConfiguration\") "
    "(global-name \"com.apple.SystemConfiguration.configd\")) "
    "(allow sysctl-read (sysctl-name-regex #\"^net.routetable\")) "
    "(allow network-outbound) (allow network-inbound) (allow system-socket)";

TEST(SandboxProfile, ReadOnlyIsTheBasePolicyAndReadingEverything) {
  const std::string profile = build_policy(sandbox::ReadOnly{});
  EXPECT_EQ(rules_of(profile), kBaseRules + " (allow file-read*)");
  EXPECT_TRUE(profile.starts_with("(version 1)\n")) << profile.substr(0, 40);
  EXPECT_TRUE(profile.ends_with(")\n\n(allow file-read*)\n"));
  EXPECT_EQ(profile.find("file-write* (subpath"), std::string::npos);
  EXPECT_EQ(profile.find("network-outbound"), std::string::npos);
}

TEST(SandboxProfile, WriteSectionsAndNetworkFollowTheReadOnlyText) {
  testing::TempDir dir;
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  const std::string read_only = build_policy(sandbox::ReadOnly{});
  const std::string canonical_a = std::filesystem::canonical(a).string();
  const std::string canonical_b = std::filesystem::canonical(b).string();
  const std::string writes = "(allow file-write* (subpath \"" + canonical_a +
                             "\"))\n(allow file-write* (subpath \"" + canonical_b + "\"))\n";

  EXPECT_EQ(build_policy(sandbox::WorkspaceWrite{{}, false}), read_only);
  EXPECT_EQ(build_policy(sandbox::WorkspaceWrite{{a, b}, false}), read_only + writes);

  const std::string networked = build_policy(sandbox::WorkspaceWrite{{a, b}, true});
  ASSERT_TRUE(networked.starts_with(read_only + writes + "\n"));
  EXPECT_EQ(rules_of(networked.substr(read_only.size() + writes.size())), kNetworkRules);
  EXPECT_TRUE(networked.ends_with(
      "\n(allow network-outbound)\n(allow network-inbound)\n(allow system-socket)\n"));

  const std::string full = build_policy(sandbox::FullAccess{});
  ASSERT_TRUE(full.starts_with(read_only + "(allow file-write*)\n\n"));
  EXPECT_EQ(rules_of(full.substr(read_only.size())), "(allow file-write*) " + kNetworkRules);
  EXPECT_EQ(full.find("(subpath"), std::string::npos);
}

TEST(SandboxProfile, WritableRootsAreCanonicalQuotedAndEscaped) {
  testing::TempDir dir;
  const auto real = dir.path() / "real";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(real, dir.path() / "link");
  const auto odd = dir.path() / "say \"hi\" \\ there";
  std::filesystem::create_directories(odd);
  const std::string base = std::filesystem::canonical(dir.path()).string();

  struct Case {
    std::filesystem::path root;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {dir.path() / "link", "\"" + base + "/real\""},
      {dir.path() / "link" / ".." / "real", "\"" + base + "/real\""},
      {"/no/such/root", "\"/no/such/root\""},
      {"relative/missing", "\"relative/missing\""},
      {odd, "\"" + base + "/say \\\"hi\\\" \\\\ there\""},
      {std::string("/bad\xff"
                   "byte"),
       "\"/bad\xEF\xBF\xBD"
       "byte\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_profile_path(c.root), c.quoted) << c.root;
    EXPECT_NE(build_policy(sandbox::WorkspaceWrite{{c.root}, false})
                  .find("(allow file-write* (subpath " + c.quoted + "))\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tavolen::sandboxing
