// The first-run onboarding in the real window, on a fresh vault: starting
// empty leads to the first space, which is made on disk with its icon and
// theme, becomes active and themes the page; onboarding then stays done.

#include <chrono>
#include <sstream>
#include <string>

#include "app/window_test/app_window.h"
#include "testing/whole_file.h"

namespace tavolen::app {

namespace {

class OnboardingWindowTest : public AppWindowTest {
 protected:
  // A key is configured so that the key prompt never covers the page;
  // nothing is sent to the provider.
  static void SetUpTestSuite() {
    start_app({{"ANTHROPIC_API_KEY", "sk-ant-onboarding-window-test"},
               {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}},
              /*fresh=*/true);
  }
  static void TearDownTestSuite() { stop_app(); }

  // Clicks the first element of `selector` whose trimmed text is `text`.
  static void click_text(const std::string& selector, const std::string& text) {
    const auto clicked =
        session_->wait_for("const el = [...document.querySelectorAll(" + quoted(selector) +
                           ")].find((e) => e.textContent.trim() === " + quoted(text) +
                           " && !e.disabled); if (!el) return null; el.click(); return true;");
    ASSERT_TRUE(clicked.has_value()) << selector << " reading " << text << ": " << clicked.error();
  }

  static ::testing::AssertionResult page_shows(const std::string& text) {
    const auto shown =
        session_->wait_for("return document.body.innerText.includes(" + quoted(text) + ")");
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page does not show \"" << text << "\"";
  }

  // The line of `key` in the frontmatter of `text`, or "".
  static std::string frontmatter_line(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "---") return "";
    while (std::getline(lines, line) && line != "---") {
      if (line.starts_with(key + ":")) return line;
    }
    return "";
  }
};

TEST_F(OnboardingWindowTest, StartingEmptyMakesTheFirstSpaceAndOnboardingStaysDone) {
  ASSERT_TRUE(page_shows("Let me dive in and learn about you"));
  click_text("button", "Start empty — let it grow");
  ASSERT_TRUE(page_shows("Create your first space")) << page_calls().dump();

  const std::string name_field = "input[placeholder='e.g. Writing, Shopify, Home']";
  auto field = session_->find_element(name_field);
  ASSERT_TRUE(field.has_value()) << field.error();
  ASSERT_TRUE(session_->click(*field).has_value());
  ASSERT_TRUE(session_->send_keys(*field, "Writing").has_value());
  ASSERT_TRUE(session_
                  ->wait_for("return document.querySelector(" + quoted(name_field) +
                             ").value === 'Writing'")
                  .has_value());
  click_text("button[aria-label='Use ✍️ as the icon']", "✍️");
  click_text("[role=radio]", "Night");
  click_text("button", "Create space");

  const auto themed = session_->wait_for(
      "return document.querySelector('.vq-onboarding') === null &&"
      " document.documentElement.dataset.theme === 'night'");
  ASSERT_TRUE(themed.has_value()) << themed.error() << "\n" << page_calls().dump();

  const json spaces = core("spaces/list");
  const json* made = nullptr;
  for (const json& space : spaces["items"])
    if (space.value("name", "") == "Writing") made = &space;
  ASSERT_NE(made, nullptr) << spaces.dump();
  EXPECT_EQ((*made)["active"], true) << made->dump();
  const std::string profile =
      testing::read_file(fs::path(made->value("path", std::string())) / "space.md");
  // The frontmatter writer may quote the values.
  const std::string icon = frontmatter_line(profile, "icon");
  EXPECT_TRUE(icon == "icon: ✍️" || icon == "icon: \"✍️\"") << profile;
  const std::string theme = frontmatter_line(profile, "theme");
  EXPECT_TRUE(theme == "theme: night" || theme == "theme: \"night\"") << profile;
  EXPECT_EQ(core("config/get", {{"key", "onboarding_done"}})["value"], "true");

  // Loaded again, the page goes straight to the workspace.
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  const auto settled = session_->wait_for(
      "return document.documentElement.dataset.theme === 'night' &&"
      " document.querySelector('.vq-titlebar') !== null");
  ASSERT_TRUE(settled.has_value()) << settled.error();
  const auto onboarding_answered = answered_request("config/get");
  ASSERT_TRUE(onboarding_answered.has_value());
  EXPECT_EQ(run("return document.querySelector('.vq-onboarding') === null"), true);
}

}  // namespace
}  // namespace tavolen::app
