/*
 * Checks which policy each kind of path is given, and that the worker policy's text keeps its
 * restrictions. The first test runs the lookup over sample paths; the second searches the constant
 * itself.
 */
#include "app/shell/content_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/webview_config.h"

namespace tavolen::app {
namespace {

TEST(ContentPolicyTest, PagesGetThePagePolicyWorkerScriptsTheirOwnOtherFilesNone) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> policy;
  };
  const Case cases[] = {
      {"/index.html", kContentSecurityPolicy},
      {"/assets/cellSandbox-Dk3x9.mjs", kWorkerContentSecurityPolicy},
      {"/assets/pdf.worker.min-Ab12.mjs", kWorkerContentSecurityPolicy},
      {"/assets/index-Q1w2.js", std::nullopt},
      {"/assets/index-Q1w2.css", std::nullopt},
      {"/assets/font.woff2", std::nullopt},
  };
  for (const auto& [path, policy] : cases) {
    EXPECT_EQ(content_security_policy_for(path), policy) << path;
  }
}

// The workers' policy lets nothing connect and loads scripts from the
// application's own scheme only.
TEST(ContentPolicyTest, TheWorkersPolicyShutsTheNetworkAndForeignScripts) {
  const std::string policy(kWorkerContentSecurityPolicy);
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'none'"), std::string::npos);
  // The closing semicolon is part of the match: it pins the end of the source list, so a source
  // added after 'unsafe-eval' fails here.
  EXPECT_NE(policy.find("script-src tavolen: 'unsafe-eval';"), std::string::npos);
  // Each text is searched for in the whole policy, so a hit in any directive fails; "http" also
  // catches "https:".
  for (const char* open : {"blob:", "data:", "http", "'self'", "*"}) {
    EXPECT_EQ(policy.find(open), std::string::npos) << open;
  }
}

}  // namespace
}  // namespace tavolen::app
