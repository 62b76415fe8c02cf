/*
 * Checks the data directory lookup against fixed environments, so the results do not depend on the
 * machine that runs the tests. One table covers the order of the sources and the values that are
 * passed over; a second test keeps the override and the default apart.
 */
#include "core/vault/data_dir.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/fixed_env.h"

namespace tavolen::core::vault {
namespace {

using tavolen::testing::fixed_env;

TEST(DataDirTest, ResolvesFromTheEnvironment) {
  // An empty or relative XDG_DATA_HOME falls through to HOME, while an empty TAVOLEN_VAULT still
  // wins and gives an empty path. The bytes FF and a lone C3 are not valid UTF-8, so those
  // variables count as unset.
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::filesystem::path data_dir;
  } cases[] = {
      {"xdg_wins_over_home",
       {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}},
       "/x/data/Tavolen"},
      {"home_fallback", {{"HOME", "/home/u"}}, "/home/u/.local/share/Tavolen"},
      {"relative_xdg_is_ignored",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/Tavolen"},
      {"empty_xdg_is_ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/Tavolen"},
      {"no_home", {}, "./.local/share/Tavolen"},
      {"home_not_utf8", {{"HOME", "/home/\xFF"}}, "./.local/share/Tavolen"},
      {"pinned_vault", {{"TAVOLEN_VAULT", "/pinned"}, {"HOME", "/home/u"}}, "/pinned"},
      {"pinned_empty_counts", {{"TAVOLEN_VAULT", ""}, {"HOME", "/home/u"}}, ""},
      {"pinned_not_utf8_is_ignored",
       {{"TAVOLEN_VAULT", "/p\xC3"}, {"HOME", "/h"}},
       "/h/.local/share/Tavolen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_dir_from_env(fixed_env(c.env)), c.data_dir) << c.name;
  }
}

TEST(DataDirTest, OverrideIsOnlyTheVariable) {
  EXPECT_EQ(data_dir_override(fixed_env({{"HOME", "/h"}})), std::nullopt);
  EXPECT_EQ(data_dir_override(fixed_env({{"TAVOLEN_VAULT", "/v"}})), std::filesystem::path("/v"));
  // The default ignores TAVOLEN_VAULT even when it is set; data_dir_from_env is what puts the two
  // together.
  EXPECT_EQ(default_data_dir(fixed_env({{"TAVOLEN_VAULT", "/v"}, {"HOME", "/h"}})),
            std::filesystem::path("/h/.local/share/Tavolen"));
  EXPECT_EQ(vault_root_of("/h/.local/share/Tavolen"),
            std::filesystem::path("/h/.local/share/Tavolen/vault"));
}

}  // namespace
}  // namespace tavolen::core::vault
