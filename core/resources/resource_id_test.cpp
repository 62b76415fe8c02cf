/*
 * Pins the exact text of ids, kinds and groups.
 */
#include "core/resources/resource_id.h"

#include <gtest/gtest.h>

namespace tavolen::core::resources {
namespace {

TEST(ResourceIdTest, KindsAndIdsHaveTheirTextForms) {
  EXPECT_EQ(ResourceId::for_file("/v/a.md").str(), "file//v/a.md");
  // The byte FF cannot occur in UTF-8, so it turns into U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(ResourceId::for_file_path(std::filesystem::path("/v/a\xFF.md")).str(),
            "file//v/a\xEF\xBF\xBD.md");
  EXPECT_EQ(ResourceId::for_terminal(12).str(), "terminal/12");
  EXPECT_EQ(ResourceId::for_browser_tab(0).str(), "browser.tab/0");
  EXPECT_EQ(group_id(protocol::AgentId("agent:root"), ResourceKind::Browser), "agent:root/browser");
  // Each kind must survive the trip to text and back.
  for (ResourceKind kind : {ResourceKind::Browser, ResourceKind::Terminal, ResourceKind::File}) {
    EXPECT_EQ(kind_from_text(to_text(kind)), kind);
  }
  // Neither case nor trailing space is forgiven.
  EXPECT_EQ(kind_from_text("File"), std::nullopt);
  EXPECT_EQ(kind_from_text("file "), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::resources
