/*
 * Exercises the vault settings against a throwaway home directory, so no run touches the real
 * application data. The fixture builds each settings object from a fixed environment and short
 * lock timings, while its own path helpers spell out where the files should lie. Tests seed the
 * configuration file with raw JSON or let the settings write it, then read it back to see what was
 * stored. Separate settings objects in one test share state only through that file.
 */
#include "app/shell/vault_settings.h"

#include <gtest/gtest.h>

#include "testing/captured_log.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::fixed_env;
using testing::read_file;
using testing::TempDir;

// Writes a file, making its directories first.
void write_file_in_place(const fs::path& path, std::string_view text) {
  // The default directory does not exist in a fresh home, so its parents are made before the
  // configuration or lock file is put there.
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
}

// A lock turns stale at 40 ms, before the 80 ms at which waiting ends, so a leftover lock is taken
// over rather than given up on. Raising the first above the second would change what the
// stale-lock test exercises.
const LockTiming kQuick{.stale_after = 40ms, .give_up_after = 80ms, .poll = 2ms};

// A home directory of its own, optionally with TAVOLEN_VAULT.
class VaultSettingsTest : public ::testing::Test {
 protected:
  // No argument leaves TAVOLEN_VAULT unset, while an empty string sets it to empty text; the tests
  // need both cases apart.
  VaultSettings settings(std::optional<std::string> pinned = std::nullopt) const {
    std::map<std::string, std::string> env{{"HOME", home()}};
    if (pinned) env["TAVOLEN_VAULT"] = *pinned;
    return VaultSettings(fixed_env(env), kQuick);
  }
  std::string home() const { return temp_.path().native(); }
  // Built from the home path by hand rather than asked of the settings, so that a wrong path in
  // the class shows as a difference.
  fs::path default_dir() const { return temp_.path() / ".local" / "share" / "Tavolen"; }
  fs::path config_file() const { return default_dir() / kVaultConfigFileName; }
  fs::path make_dir(const std::string& name) const {
    const fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    return dir;
  }

  // Each test gets a new fixture and with it a new directory, so no configuration carries over
  // from one test to the next.
  TempDir temp_;
};

TEST_F(VaultSettingsTest, WithNothingChosenTheDefaultDirectoryServes) {
  const auto vault = settings();
  EXPECT_EQ(vault.default_vault_dir(), default_dir());
  EXPECT_EQ(vault.current_vault_dir(), default_dir());
  EXPECT_TRUE(vault.is_default_vault_dir(default_dir()));
  // A trailing slash names the same directory.
  EXPECT_TRUE(vault.is_default_vault_dir(default_dir().native() + "/"));
  // Going through plain nlohmann::json sorts the keys, so this comparison checks the values
  // whatever their order.
  EXPECT_EQ(nlohmann::json(vault.config_view()).dump(),
            nlohmann::json({{"current", default_dir().native()},
                            {"envOverride", false},
                            {"recents", nlohmann::json::array()}})
                .dump());
  // The members keep their order: current, recents, envOverride.
  EXPECT_EQ(vault.config_view().dump(), "{\"current\":\"" + default_dir().native() +
                                            "\",\"recents\":[],\"envOverride\":false}");
}

TEST_F(VaultSettingsTest, TheEnvironmentWinsOverTheStoredChoice) {
  // "/pinned" is stored among the recents on purpose: once the environment makes it current, it
  // has to drop out of the view and leave only "/old".
  write_file_in_place(config_file(), R"({"current": "/chosen", "recents": ["/pinned", "/old"]})");
  EXPECT_EQ(settings().current_vault_dir(), fs::path("/chosen"));
  const auto pinned = settings("/pinned");
  EXPECT_EQ(pinned.current_vault_dir(), fs::path("/pinned"));
  const auto view = pinned.config_view();
  EXPECT_EQ(view["current"], "/pinned");
  EXPECT_EQ(view["envOverride"], true);
  EXPECT_EQ(view["recents"], nlohmann::json({"/old"}));
}

TEST_F(VaultSettingsTest, AnEmptyPathCountsAsUnsetEverywhere) {
  write_file_in_place(config_file(), R"({"current": "", "recents": []})");
  const auto vault = settings("");
  EXPECT_FALSE(vault.env_override().has_value());
  EXPECT_EQ(vault.current_vault_dir(), default_dir());
  EXPECT_EQ(vault.config_view()["envOverride"], false);
  const auto chosen = vault.choose_vault("");
  ASSERT_FALSE(chosen.has_value());
  // The message repeats the path as given, so for an empty path it ends after the colon and space.
  EXPECT_EQ(chosen.error().to_string(), "Not a folder: ");
}

TEST_F(VaultSettingsTest, ChoosingAFolderPutsThePreviousChoiceFirstInTheRecents) {
  const auto vault = settings();
  const fs::path work = make_dir("Work Notes");
  ASSERT_TRUE(vault.choose_vault(work.native()).has_value());
  // Nothing was chosen before, so the directory that served by default counts as the previous
  // choice and enters the recents.
  EXPECT_EQ(read_vault_config(config_file()),
            (VaultConfig{work.native(), {default_dir().native()}}));
  EXPECT_EQ(vault.current_vault_dir(), work);

  const fs::path other = make_dir("other");
  ASSERT_TRUE(vault.choose_vault(other.native()).has_value());
  EXPECT_EQ(read_vault_config(config_file()),
            (VaultConfig{other.native(), {work.native(), default_dir().native()}}));
  EXPECT_EQ(vault.recent_vault_dirs(),
            (std::vector<std::string>{work.native(), default_dir().native()}));
  // The lock file is gone once a choice has been saved; one left behind would make the next writer
  // wait.
  EXPECT_FALSE(fs::exists(default_dir() / kVaultConfigLockName));
}

TEST_F(VaultSettingsTest, ChoosingTheCurrentFolderAgainChangesNothing) {
  const auto vault = settings();
  const fs::path work = make_dir("work");
  ASSERT_TRUE(vault.choose_vault(work.native()).has_value());
  const auto before = read_vault_config(config_file());
  // The added slash is another spelling of the current directory, which must not push that
  // directory into its own recents. Only the recents are compared, so the test leaves open which
  // spelling is stored as current.
  ASSERT_TRUE(vault.choose_vault(work.native() + "/").has_value());
  const auto after = read_vault_config(config_file());
  EXPECT_EQ(after.recents, before.recents);
}

TEST_F(VaultSettingsTest, OnlyExistingDirectoriesCanBeChosen) {
  const auto vault = settings();
  write_file_in_place(temp_.path() / "file.txt", "x");
  // A plain file and a path that does not exist are refused with the same message.
  for (const std::string& path :
       {(temp_.path() / "file.txt").native(), (temp_.path() / "missing").native()}) {
    SCOPED_TRACE(path);
    const auto chosen = vault.choose_vault(path);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().to_string(), "Not a folder: " + path);
  }
  // Refused paths leave no configuration file behind.
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(VaultSettingsTest, AFailedWriteIsReportedAndChangesNothing) {
  const auto vault = settings();
  // The configuration's directory is a plain file: nothing can be written.
  write_file_in_place(temp_.path() / ".local" / "share" / "Tavolen", "in the way");
  const fs::path work = make_dir("work");
  // Capturing starts before the call so that the lock warning is caught.
  CapturedLog log;
  const auto chosen = vault.choose_vault(work.native());
  ASSERT_FALSE(chosen.has_value());
  // Error 20 is ENOTDIR: a component of the path is a file, not a directory.
  EXPECT_EQ(chosen.error().to_string(),
            "Couldn't save vault choice: Not a directory (os error 20)");
  // This must stop the test when nothing was logged, as front() on an empty list is undefined. The
  // warning and the returned error together show that a missing lock alone does not end the
  // attempt to write.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_TRUE(
      log.lines().front().starts_with("warning vault config lock unavailable, writing unlocked: "))
      << log.lines().front();
}

TEST_F(VaultSettingsTest, RecordingKeepsTheTenMostRecentOnce) {
  const auto vault = settings();
  // Eleven directories overflow the ten places, so "/dir0" falls off and "/dir1" is last.
  // Recording "/dir10/" then replaces "/dir10" at the head with the newer spelling instead of
  // adding an entry. None of these directories exists, which recording accepts.
  for (int i = 0; i < 11; ++i) vault.record_vault_opened("/dir" + std::to_string(i));
  vault.record_vault_opened("/dir10/");
  const auto config = read_vault_config(config_file());
  ASSERT_EQ(config.recents.size(), 10u);
  EXPECT_EQ(config.recents.front(), "/dir10/");
  EXPECT_EQ(config.recents[1], "/dir9");
  EXPECT_EQ(config.recents.back(), "/dir1");
  // Recording an opened directory does not make it the stored choice.
  EXPECT_FALSE(config.current.has_value());
}

TEST_F(VaultSettingsTest, RecordingTheEnvironmentsDirectoryPutsItFirst) {
  write_file_in_place(config_file(), R"({"current": "/chosen", "recents": ["/a"]})");
  const auto pinned = settings("/pinned");
  pinned.record_vault_opened(pinned.current_vault_dir().native());
  // The directory pinned by the environment enters the recents, while the stored choice stays
  // "/chosen" for starts without the variable.
  EXPECT_EQ(read_vault_config(config_file()), (VaultConfig{"/chosen", {"/pinned", "/a"}}));
}

TEST_F(VaultSettingsTest, RecordingWaitsOutAStaleLock) {
  write_file_in_place(default_dir() / kVaultConfigLockName, "12345-0");
  const auto start = std::chrono::steady_clock::now();
  settings().record_vault_opened("/a");
  // The lower bound shows that the foreign lock was respected until it went stale; the checks
  // below show that the write then happened and the lock file was removed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kQuick.stale_after);
  EXPECT_EQ(read_vault_config(config_file()).recents, std::vector<std::string>{"/a"});
  EXPECT_FALSE(fs::exists(default_dir() / kVaultConfigLockName));
}

TEST(VaultSettingsHomeTest, WithoutHomeTheConfigurationIsBelowTheWorkingDirectory) {
  const VaultSettings vault(fixed_env({}));
  EXPECT_EQ(vault.config_file(), fs::path(".") / ".local/share/Tavolen" / kVaultConfigFileName);
}

TEST(VaultDisplayNameTest, LastNameElseThePathElseTavolen) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A trailing slash still yields the last name. "/" has no last component and ".." is not a name,
  // so both show the whole path.
  const Case cases[] = {
      {"/home/u/Work Notes", "Work Notes"},
      {"/home/u/Work Notes/", "Work Notes"},
      {"/", "/"},
      {"", "Tavolen"},
      {"relative", "relative"},
      {"/a/..", "/a/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vault_display_name(c.path), c.name);
  }
}

}  // namespace
}  // namespace tavolen::app
