// What the core leaves on disk for other users of the machine to see, and
// requests whose text is broken but whose JSON is well formed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using tavolen::testing::TempDir;

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Every regular file below `folder`, with its mode.
std::vector<std::pair<fs::path, unsigned>> files_below(const fs::path& folder) {
  std::vector<std::pair<fs::path, unsigned>> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.emplace_back(entry.path(), mode_of(entry.path()));
  }
  return found;
}

struct DataDirCase {
  const char* name;
  bool existed_before;  // made by the user, 0755, before the core's first start
};

class StoredDataModes : public ::testing::TestWithParam<DataDirCase> {
 protected:
  TempDir temp_;
};

TEST_P(StoredDataModes, ConversationsAndArchivesAreTheOwnersOnly) {
  const ::mode_t old_mask = ::umask(022);
  const fs::path data_dir = temp_.path() / "data";
  const fs::path archive = temp_.path() / "tavolen-export.tar.gz";
  if (GetParam().existed_before) {
    fs::create_directories(data_dir);
    ASSERT_EQ(::chmod(data_dir.c_str(), 0755), 0);
    // An archive of an earlier export, readable by all.
    put_file(archive, "old");
    ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  }

  const auto replies = send_to_host(
      {{"thread/start", R"({"title":"Private"})"}, {"export/create", R"({"format":"archive"})"}},
      data_dir, temp_.path());
  ASSERT_TRUE(replies.value(1).contains("threadId")) << replies.by_id.at(1);
  ASSERT_EQ(replies.value(2)["dest"], archive.string()) << replies.by_id.at(2);

  // An existing data directory keeps its mode; a new one is private.
  EXPECT_EQ(mode_of(data_dir), GetParam().existed_before ? 0755u : 0700u);
  EXPECT_EQ(mode_of(data_dir / "sessions"), 0700u);
  const auto transcripts = files_below(data_dir / "sessions");
  ASSERT_FALSE(transcripts.empty());
  for (const auto& [path, mode] : transcripts) EXPECT_EQ(mode, 0600u) << path;
  EXPECT_EQ(mode_of(data_dir / "tavolen.db"), 0600u);
  EXPECT_EQ(mode_of(archive), 0600u);
  // The vault holds the user's own documents: the user's umask holds there.
  EXPECT_EQ(mode_of(data_dir / "vault"), 0755u);
  ::umask(old_mask);
}

INSTANTIATE_TEST_SUITE_P(DataDirectory, StoredDataModes,
                         ::testing::Values(DataDirCase{"Fresh", false},
                                           DataDirCase{"MadeByTheUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write killed before its rename leaves its temporary in the vault's notes;
// the writer (a process that has ended) is gone. The temporary's path, empty
// when no such process could be made.
fs::path put_dead_writers_leftover(const fs::path& data_dir) {
  base::SpawnPlan writer_plan;
  writer_plan.program = "/bin/true";
  const auto writer = base::spawn(writer_plan);
  if (!writer || !base::reap(*writer)) return {};
  const fs::path leftover =
      data_dir / "vault" / "notes" / (".plan.md.tmp-" + std::to_string(*writer) + "-0-42");
  put_file(leftover, "half a wri");
  return leftover;
}

TEST(StaleTemporaryTest, TheBootRemovesAWritesLeftoverTemporary) {
  TempDir temp;
  const fs::path data_dir = temp.path() / "data";
  keep_root_files(data_dir);
  const fs::path leftover = put_dead_writers_leftover(data_dir);
  ASSERT_FALSE(leftover.empty());
  const fs::path users_file = data_dir / "vault" / "notes" / ".plan.md.tmp-mine";
  put_file(users_file, "kept");

  const auto replies = send_to_host({{"fs/readFile", R"({"path":"notes/.plan.md.tmp-mine"})"}},
                                    data_dir, temp.path());
  EXPECT_EQ(replies.value(1)["content"], "kept") << replies.by_id.at(1);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(users_file));
}

// The boot's upkeep runs once the handshake is answered; a host that hears
// nothing more still leaves the data as a whole boot does.
TEST(StaleTemporaryTest, AHostThatOnlyAnswersTheHandshakeStillDoesTheBootsUpkeep) {
  TempDir temp;
  const fs::path data_dir = temp.path() / "data";
  keep_root_files(data_dir);
  const fs::path leftover = put_dead_writers_leftover(data_dir);
  ASSERT_FALSE(leftover.empty());

  const auto replies =
      send_to_host({{"initialize", R"({"clientInfo":{"name":"t"}})"}}, data_dir, temp.path());
  EXPECT_TRUE(replies.value(1).contains("serverInfo")) << replies.by_id.at(1);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(
      fs::is_regular_file(data_dir / "vault" / ".tavolen" / "flavors" / "secretary" / "FLAVOR.md"));
}

// A request after the handshake waits for the upkeep that follows it: the
// leftover is gone before the request reads the folder.
TEST(StaleTemporaryTest, ARequestAfterTheHandshakeFindsTheLeftoverRemoved) {
  TempDir temp;
  const fs::path data_dir = temp.path() / "data";
  keep_root_files(data_dir);
  const fs::path leftover = put_dead_writers_leftover(data_dir);
  ASSERT_FALSE(leftover.empty());
  const std::string name = leftover.filename().string();

  HostSession host(data_dir, {{"HOME", (temp.path() / "home").string()}});
  ASSERT_TRUE(host.started());
  const auto greeted = host.request("initialize", Value{{"clientInfo", Value{{"name", "t"}}}});
  const auto answer = host.reply(greeted, std::chrono::seconds(120));
  ASSERT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : "no reply");
  const auto read = host.request("fs/readFile", Value{{"path", "notes/" + name}});
  const auto reply = host.reply(read, std::chrono::seconds(120));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->contains("error")) << reply->dump();
  EXPECT_EQ(host.finish(std::chrono::seconds(120)), 0);
}

TEST(LongQueryTest, AMessageLongSearchIsAnsweredAndTheOthersWithIt) {
  TempDir temp;
  std::string words;
  for (int i = 0; i < 80000; ++i) words += "word" + std::to_string(i % 5000) + " ";
  const auto replies = send_to_host(
      {{"search/messages", json(Value{{"query", words}})}, {"auth/status", std::nullopt}},
      temp.path() / "data", temp.path());
  EXPECT_EQ(replies.value(1), (Value{{"results", Value::array()}})) << replies.by_id.at(1);
  EXPECT_TRUE(replies.value(2).is_object()) << replies.by_id.at(2);
}

TEST(BrokenTextTest, ARequestWithALoneSurrogateEscapeIsAnswered) {
  TempDir temp;
  const fs::path data_dir = temp.path() / "data";
  // A web page's JSON.stringify writes broken text as a lone surrogate
  // escape; the JSON is well formed, so the request is answered.
  std::string input = transport::encode_frame(
      R"({"id":1,"method":"fs/writeFile","params":{"path":"broken.md","content":"a\ud800b"}})");
  input += transport::encode_frame(
      R"({"id":2,"method":"fs/readFile","params":{"path":"broken\udc00.md"}})");
  input +=
      transport::encode_frame(R"({"id":3,"method":"fs/readFile","params":{"path":"broken.md"}})");
  const auto run =
      run_host({"--data-dir", data_dir.string()}, input, InputKind::kPipe, temp.path());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  const auto bodies = reply_bodies(run.output);
  ASSERT_EQ(bodies.size(), 3u) << run.output;
  EXPECT_EQ(Value::parse(bodies[0])["result"], Value(nullptr)) << bodies[0];
  // The escape reads as U+FFFD, so the name is one that does not exist.
  EXPECT_TRUE(Value::parse(bodies[1]).contains("error")) << bodies[1];
  EXPECT_EQ(Value::parse(bodies[2])["result"]["content"],
            "a\xEF\xBF\xBD"
            "b")
      << bodies[2];
  EXPECT_EQ(tavolen::testing::read_file(data_dir / "vault" / "broken.md"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace tavolen::tools
