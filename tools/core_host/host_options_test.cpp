#include "tools/core_host/host_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavolen::tools {
namespace {

TEST(HostOptionsTest, ReadsTheDataDirectoryOrRefusesTheCommandLine) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::string> data_dir;  // none: a usage error
  };
  const Case cases[] = {
      {{"--data-dir", "/tmp/d"}, "/tmp/d"},
      {{"--data-dir=/tmp/e"}, "/tmp/e"},
      {{"--data-dir", "--data-dir"}, "--data-dir"},
      {{}, std::nullopt},
      {{"--data-dir"}, std::nullopt},
      {{"--data-dir="}, std::nullopt},
      {{"--data-dir", ""}, std::nullopt},
      {{"--data-directory=/x"}, std::nullopt},
      {{"--data-dir", "/a", "--data-dir", "/b"}, std::nullopt},
      {{"--data-dir", "/a", "extra"}, std::nullopt},
      {{"/a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto options = parse_host_options(c.arguments);
    ASSERT_EQ(options.has_value(), c.data_dir.has_value()) << ::testing::PrintToString(c.arguments);
    if (options && c.data_dir) {
      EXPECT_EQ(options->data_dir, std::filesystem::path(*c.data_dir));
    }
  }
}

}  // namespace
}  // namespace tavolen::tools
