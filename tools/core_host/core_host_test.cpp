/*
 * Runs the core host on given arguments and input bytes and judges it from outside, by its exit
 * status, standard output and standard error. The parameterised tests feed the whole framed input
 * at once, from a pipe and from a file, and compare the reply bodies with the shared handshake
 * exchanges. A live session then shows which libraries the process has mapped after its first
 * answer, and the last tests cover a failed boot and bad usage.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "testing/file_in_the_way.h"
#include "testing/handshake_exchanges.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_runner.h"
#include "tools/core_host/host_session.h"
#include "transport/frame_codec.h"

namespace tavolen::tools {
namespace {

using tavolen::testing::handshake_exchanges;
using tavolen::testing::put_file_in_the_way;
using tavolen::testing::TempDir;

// Each test and input kind gets a fixture of its own, so no run finds a data directory left by
// another.
class CoreHostTest : public ::testing::TestWithParam<InputKind> {
 protected:
  TempDir temp_;
};

TEST_P(CoreHostTest, AnswersTheHandshakeAndExitsWhenInputEnds) {
  const auto exchanges = handshake_exchanges();
  std::string input;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    // Ids count from 1: the first exchange is sent as id 1, and the loop over the replies rebuilds
    // the same id from its index.
    const auto id = static_cast<std::int64_t>(i + 1);
    input += transport::encode_frame(
        jsonrpc::encode_message(tavolen::testing::request_of(exchanges[i], id)));
    // A notification in between is handled but never answered.
    input += transport::encode_frame(R"({"method":"initialize"})");
  }

  const auto data_dir = temp_.path() / "data";
  const auto run = run_host({"--data-dir", data_dir.string()}, input, GetParam(), temp_.path());

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  const auto bodies = reply_bodies(run.output);
  // A reply to even one of the notifications would raise this count; the assertion also keeps the
  // indexing below in range.
  ASSERT_EQ(bodies.size(), exchanges.size());
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    EXPECT_EQ(bodies[i], jsonrpc::encode_message(tavolen::testing::reply_of(exchanges[i], id)))
        << exchanges[i].method << " " << exchanges[i].params.value_or("(absent)");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "tavolen.db"));
}

TEST_P(CoreHostTest, EmptyInputEndsAtOnceWithoutOutput) {
  const auto run = run_host({"--data-dir", temp_.path().string()}, "", GetParam(), temp_.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Input, CoreHostTest, ::testing::Values(InputKind::kPipe, InputKind::kFile),
                         [](const auto& info) {
                           return info.param == InputKind::kPipe ? "Pipe" : "File";
                         });

// The libraries only some requests use are opened by the first of them: a
// host that has answered the handshake has none of them mapped.
TEST(CoreHostStartTest, AnswersTheHandshakeWithoutTheLibrariesOfLaterRequests) {
  TempDir temp;
  HostSession host(temp.path() / "data", {});
  ASSERT_TRUE(host.started());
  const auto id = host.request("initialize");
  ASSERT_TRUE(host.reply(id, std::chrono::seconds(30)).has_value());

  std::ifstream maps("/proc/" + std::to_string(host.pid()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  std::ostringstream mapped;
  mapped << maps.rdbuf();
  // Shows that the map really is the host's; an empty or foreign map would pass every absence
  // check below.
  ASSERT_NE(mapped.str().find("tavolen-core"), std::string::npos);
  for (const char* library : {"libcurl", "libgio-2.0", "libarchive", "libcrypto"}) {
    EXPECT_EQ(mapped.str().find(library), std::string::npos) << library;
  }
}

TEST(CoreHostFailureTest, BootFailureIsReportedOnStandardError) {
  TempDir temp;
  const auto not_a_directory = temp.path() / "plain-file";
  const std::error_code expected = put_file_in_the_way(not_a_directory);
  ASSERT_TRUE(expected);

  // A valid request is waiting on the input, so the empty output below shows that a failed boot
  // answers nothing.
  const auto run = run_host({"--data-dir", not_a_directory.string()},
                            transport::encode_frame(R"({"id":1,"method":"initialize"})"),
                            InputKind::kPipe, temp.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "tavolen: " + core::IoError::from(expected).message + "\n");
  EXPECT_EQ(run.output, "");
}

TEST(CoreHostFailureTest, BadUsagePrintsTheUsageLine) {
  TempDir temp;
  // No option at all, the option without its value, and an unknown option ahead of a complete one.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{},
        {"--data-dir"},
        {"--verbose", "--data-dir", temp.path().string()}}) {
    const auto run = run_host(arguments, "", InputKind::kPipe, temp.path());
    EXPECT_EQ(run.exit_status, 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.errors, "usage: tavolen-core --data-dir DIR\n");
    EXPECT_EQ(run.output, "");
  }
}

}  // namespace
}  // namespace tavolen::tools
