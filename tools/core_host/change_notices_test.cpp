// What a connection hears of changes under the vault through the headless
// host: every changed file as "fs/changed", a space's profile also as
// "spaces/changed", a skill's files as "skills/changed".

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using std::chrono::milliseconds;

constexpr milliseconds kReplyWait{120000};
constexpr milliseconds kRetryWait{200};
constexpr int kProbeRounds = 100;

class HostChangeNotices : public ::testing::Test {
 protected:
  // `prepare` lays out the data directory before the host starts on it.
  explicit HostChangeNotices(const std::function<void(const fs::path& data)>& prepare = {})
      : prepared_(prepare_data(dir_.path() / "data", prepare)),
        vault_(fs::absolute(dir_.path() / "data" / "vault").lexically_normal()),
        host_(dir_.path() / "data", {{"HOME", (dir_.path() / "home").string()}}) {}

  static bool prepare_data(const fs::path& data,
                           const std::function<void(const fs::path& data)>& prepare) {
    if (prepare) prepare(data);
    return true;
  }

  // Writes `path` until a frame satisfying `heard` arrives: the connection's
  // watchers start beside the serve loop, so the first writes may come
  // before they watch. Every round waits a bounded time for frames.
  bool write_until(const fs::path& path, const std::function<bool(const Value&)>& heard) {
    for (int round = 0; round < kProbeRounds; ++round) {
      fs::create_directories(path.parent_path());
      tavolen::testing::write_file(path, "round " + std::to_string(round) + "\n");
      if (host_.read_until(heard, kRetryWait)) return true;
    }
    return false;
  }

  static std::function<bool(const Value&)> notice(const std::string& method, const Value& params) {
    return [method, params](const Value& frame) {
      return frame.value("method", "") == method && frame.contains("params") &&
             frame["params"] == params;
    };
  }

  testing::TempDir dir_;
  bool prepared_;
  fs::path vault_;
  HostSession host_;
};

TEST_F(HostChangeNotices, FilesSpaceProfilesAndSkillsAreAnnounced) {
  ASSERT_TRUE(host_.started());
  const auto created = host_.request("spaces/create", Value{{"name", "Garden"}});
  const auto reply = host_.reply(created, kReplyWait);
  ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");

  const fs::path note = vault_ / "notes" / "today.md";
  ASSERT_TRUE(write_until(note, notice("fs/changed", Value{{"path", note.string()}})));

  // A space's profile: the path, then the space right after it.
  const fs::path profile = vault_ / "spaces" / "garden" / "space.md";
  ASSERT_TRUE(fs::exists(profile));
  const auto profile_notice = notice("fs/changed", Value{{"path", profile.string()}});
  ASSERT_TRUE(write_until(profile, notice("spaces/changed", Value{{"slug", "garden"}})));
  // Each "spaces/changed" comes right after the profile's "fs/changed":
  // the note gave none.
  int announced = 0;
  for (std::size_t i = 0; i < host_.seen.size(); ++i) {
    if (host_.seen[i].value("method", "") != "spaces/changed") continue;
    ++announced;
    ASSERT_GT(i, 0u);
    EXPECT_TRUE(profile_notice(host_.seen[i - 1])) << host_.seen[i - 1].dump();
  }
  EXPECT_GE(announced, 1);

  const fs::path skill = vault_ / ".tavolen" / "skills" / "weekly-review" / "SKILL.md";
  ASSERT_TRUE(write_until(skill, notice("skills/changed", Value{{"slug", "weekly-review"}})));

  // Paths are absolute, under the vault root.
  for (const auto& frame : host_.seen) {
    if (frame.value("method", "") != "fs/changed") continue;
    const auto path = frame["params"]["path"].get<std::string>();
    EXPECT_TRUE(path.starts_with(vault_.string() + "/")) << path;
  }
  EXPECT_EQ(host_.finish(kReplyWait), 0);
}

// The watchers start after the handshake's answer and the boot's upkeep;
// a file changed in between is still announced, written just once.
TEST_F(HostChangeNotices, AChangeRightAfterTheHandshakeIsNotLost) {
  ASSERT_TRUE(host_.started());
  const auto greeted = host_.request("initialize", Value{{"clientInfo", Value{{"name", "t"}}}});
  const auto reply = host_.reply(greeted, kReplyWait);
  ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
  const fs::path note = vault_ / "early.md";
  tavolen::testing::write_file(note, "written once\n");
  EXPECT_TRUE(host_.read_until(notice("fs/changed", Value{{"path", note.string()}}), kReplyWait));
  EXPECT_EQ(host_.finish(kReplyWait), 0);
}

// The vault kept in a folder of its own and reached through a link, and its
// skills folder a checkout of its own, linked in.
class HostChangeNoticesThroughLinks : public HostChangeNotices {
 protected:
  HostChangeNoticesThroughLinks()
      : HostChangeNotices([](const fs::path& data) {
          const fs::path kept = data.parent_path() / "kept" / "vault";
          const fs::path checkout = data.parent_path() / "checkout" / "team-skills";
          fs::create_directories(kept / ".tavolen");
          fs::create_directories(checkout);
          fs::create_directories(data);
          fs::create_directory_symlink(kept, data / "vault");
          fs::create_directory_symlink(checkout, kept / ".tavolen" / "skills");
        }) {}
};

TEST_F(HostChangeNoticesThroughLinks, ALinkedVaultAndSkillsFolderAreWatched) {
  ASSERT_TRUE(host_.started());
  ASSERT_TRUE(fs::is_symlink(vault_));
  // Written at the link's target; announced under the vault root the core
  // was given.
  const fs::path kept = dir_.path() / "kept" / "vault";
  const fs::path note = vault_ / "notes" / "today.md";
  ASSERT_TRUE(write_until(kept / "notes" / "today.md",
                          notice("fs/changed", Value{{"path", note.string()}})));
  const fs::path skill = dir_.path() / "checkout" / "team-skills" / "weekly-review" / "SKILL.md";
  ASSERT_TRUE(write_until(skill, notice("skills/changed", Value{{"slug", "weekly-review"}})));
  EXPECT_EQ(host_.finish(kReplyWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
