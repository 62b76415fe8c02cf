/*
 * Runs a table of reaches and places through `refusal` and compares the exact wording that comes
 * back. The places sit in a temporary vault with two sibling spaces and a link from one to the
 * other, so that both textual and symlink escapes can be tried.
 */
#include "core/tools/write_reach.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavolen::core::tools {
namespace {

namespace fs = std::filesystem;
using workspace::WorkspaceState;

// Only a confined workspace limits where tools write, and it refuses a place
// outside its reach as the file tools refuse a path there: by where the
// place really leads.
TEST(WriteReachTest, OnlyAConfinedWorkspaceRefusesPlacesOutsideItsReach) {
  const tavolen::testing::TempDir dir;
  // Resolved first, so that a link in the temporary path itself plays no part in the comparisons.
  const fs::path vault = fs::canonical(dir.path());
  const fs::path alpha = vault / "spaces" / "alpha";
  const fs::path beta = vault / "spaces" / "beta";
  fs::create_directories(alpha);
  fs::create_directories(beta);
  fs::create_directory_symlink(beta, alpha / "to_beta");

  const WorkspaceState whole = WorkspaceState::space_guarded(vault, alpha, "alpha");
  const WorkspaceState confined = whole.narrow_to({alpha});
  // The first place lies inside `alpha` and only the second outside, so a check that stopped after
  // one place would miss the refusal.
  const std::vector<fs::path> outside{alpha / "projects", vault / ".tavolen" / "skills" / "x"};
  struct Case {
    const char* name;
    WriteReach reach;
    std::vector<fs::path> places;
    std::optional<std::string> refusal;
  };
  // Places need not exist: "projects" is never created. `alpha/../beta` begins with `alpha` as
  // text yet is refused, and the route through `to_beta` gets the "(symlink)" wording instead.
  const std::vector<Case> cases{
      {"no limit", WriteReach::unlimited(), outside, std::nullopt},
      {"a workspace that is not confined", WriteReach::of(whole), outside, std::nullopt},
      {"no place", WriteReach::of(confined), {}, std::nullopt},
      {"inside", WriteReach::of(confined), {alpha / "projects" / "new", alpha}, std::nullopt},
      {"the layout folder", WriteReach::of(confined), outside, "path escapes the workspace"},
      {"another space",
       WriteReach::of(confined),
       {beta / "projects"},
       "path escapes the workspace"},
      {"lexically out",
       WriteReach::of(confined),
       {alpha / ".." / "beta"},
       "path escapes the workspace"},
      {"through a link",
       WriteReach::of(confined),
       {alpha / "to_beta" / "projects"},
       "path escapes the workspace (symlink)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reach.refusal(c.places), c.refusal);
  }
}

}  // namespace
}  // namespace tavolen::core::tools
