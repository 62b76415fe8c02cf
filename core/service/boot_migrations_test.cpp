#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/service/build_service.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

namespace fs = std::filesystem;

// A data directory left by an older version: skills and a note at the vault
// root. The boot moves them into the current layout before it scaffolds.
TEST(BootMigrations, AnOlderVaultIsBroughtIntoTheCurrentLayout) {
  tavolen::testing::TempDir temp;
  const fs::path vault = temp.path() / "vault";
  fs::create_directories(vault / "skills" / "brief");
  std::ofstream(vault / "skills" / "brief" / "SKILL.md") << "---\nname: brief\n---\n";
  std::ofstream(vault / "notes.md") << "my notes";
  runtime::Runtime runtime(1);
  BootSettings settings;
  settings.data_dir = temp.path();
  settings.model = "claude-test";
  auto service = build_service(runtime.executor(), nullptr, settings);
  ASSERT_TRUE(service.has_value()) << service.error().to_string();
  EXPECT_TRUE(fs::is_regular_file(vault / ".tavolen" / "skills" / "brief" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(vault / "skills"));
  EXPECT_TRUE(fs::is_regular_file(vault / "spaces" / "personal" / "notes.md"));
  EXPECT_FALSE(fs::exists(vault / "notes.md"));
}

}  // namespace
}  // namespace tavolen::core::service
