// Settings, quick open and spaces in the real window: a key saved against a
// fake provider, a theme kept over a reload, a backup archive on disk, a file
// the test wrote found by quick open, and a new space made and activated.

#include <thread>

#include "app/window_test/fake_provider_app.h"
#include "testing/fake_provider_server.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

using testing::ScriptedResponse;

class SettingsWindowTest : public FakeProviderAppTest {
 protected:
  static void SetUpTestSuite() {
    // No key in the environment: the page asks for one at start.
    start_app_with_provider(std::nullopt);
  }

  static void TearDownTestSuite() { stop_app_and_provider(); }

  // Clicks the first element of `selector` whose text is `text`.
  static void click_text(const std::string& selector, const std::string& text) {
    const auto found = session_->wait_for(
        "const [selector, text] = " + json::array({selector, text}).dump() + ";" +
        "const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === "
        "text);"
        "if (!el) return null; el.click(); return true;");
    ASSERT_TRUE(found.has_value())
        << "no " << selector << " reading " << text << ": " << found.error();
  }

  static void type_into(const std::string& selector, const std::string& text) {
    const auto shown =
        session_->wait_for("return document.querySelector(" + json(selector).dump() + ") !== null");
    ASSERT_TRUE(shown.has_value()) << selector << ": " << shown.error();
    auto element = session_->find_element(selector);
    ASSERT_TRUE(element.has_value()) << element.error();
    ASSERT_TRUE(session_->send_keys(*element, text).has_value());
  }

  // Runs a palette command as a user would: the launcher, its title, Enter.
  static void palette(const std::string& title) {
    auto launcher = session_->find_element(".vq-launcher");
    ASSERT_TRUE(launcher.has_value()) << launcher.error();
    ASSERT_TRUE(session_->click(*launcher).has_value());
    type_into("input[aria-label='Command palette search']", title);
    ASSERT_TRUE(session_
                    ->wait_for("const s = document.querySelector('.vq-palette__item.is-selected');"
                               "return s && s.textContent === " +
                               json(title).dump())
                    .has_value())
        << title << " is not the first command";
    type_into("input[aria-label='Command palette search']", kEnter);
  }

  static void open_settings_section(const std::string& section) {
    palette("Open settings");
    click_text("nav[aria-label='Settings sections'] button", section);
  }

  static void close_dialogs() {
    run("document.querySelectorAll('[aria-label=\"Close settings\"]').forEach((b) => b.click())");
  }

  static ::testing::AssertionResult page_shows(const std::string& text) {
    const auto shown =
        session_->wait_for("return document.body.innerText.includes(" + json(text).dump() + ")");
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page does not show \"" << text << "\"";
  }
};

TEST_F(SettingsWindowTest, AnAnthropicKeySavedInSettingsAppliesAtOnce) {
  ASSERT_TRUE(page_shows("Add your Anthropic API key"));
  click_text("button", "Skip for now");
  // The key check reads the provider's model list.
  provider_->enqueue(ScriptedResponse::with_body(200, R"({"data":[{"id":"claude-opus-4"}]})"));
  open_settings_section("AI");
  type_into("[data-provider=anthropic] input[type=password]",
            std::string("sk-ant-window") + kEnter);
  ASSERT_TRUE(page_shows("Saved on this computer. It applies right away — no restart needed."))
      << page_calls().dump();
  ASSERT_TRUE(page_shows("Your Anthropic API key is saved privately on this computer."));
  ASSERT_TRUE(provider_->wait_for_requests(1, 5s));
  const auto check = provider_->requests().front();
  EXPECT_EQ(check.target, "/v1/models");
  EXPECT_EQ(check.header("x-api-key"), "sk-ant-window");
  EXPECT_EQ(run("return document.querySelector('[data-provider=anthropic] input').value"), "");
  close_dialogs();
}

TEST_F(SettingsWindowTest, NightIsKeptOverAReload) {
  open_settings_section("General");
  auto night = session_->find_element("select[aria-label=Theme] option[value=night]");
  ASSERT_TRUE(night.has_value()) << night.error();
  ASSERT_TRUE(session_->click(*night).has_value());
  ASSERT_TRUE(
      session_->wait_for("return document.documentElement.dataset.theme === 'night'").has_value());
  const auto stored = answered_request("config/set");
  if (!stored) FAIL() << page_calls().dump();
  EXPECT_EQ((*stored)["state"], json("ok")) << stored->dump();

  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  EXPECT_TRUE(
      session_->wait_for("return document.documentElement.dataset.theme === 'night'").has_value());
  const auto status = answered_request("auth/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(run("return document.body.innerText.includes('Add your Anthropic API key')"), false)
      << "the saved key is still there";
}

TEST_F(SettingsWindowTest, ABackupArchiveLandsOnDisk) {
  open_settings_section("Backup");
  click_text("button", "Download .tar.gz");
  const auto dest = session_->wait_for(
      "const line = [...document.querySelectorAll('[role=status]')].map((e) => e.textContent)"
      ".find((t) => t.startsWith('Exported to ') || t.startsWith('Export failed: '));"
      "return line || null",
      std::chrono::seconds(60));
  ASSERT_TRUE(dest.has_value()) << dest.error();
  const std::string line = dest->get<std::string>();
  ASSERT_TRUE(line.starts_with("Exported to ")) << line;
  const fs::path archive = line.substr(std::string("Exported to ").size());
  EXPECT_TRUE(fs::is_regular_file(archive)) << archive;
  EXPECT_GT(fs::file_size(archive), 0u);
  close_dialogs();
}

TEST_F(SettingsWindowTest, QuickOpenListsAFileTheTestWrote) {
  const json scopes = core("workspace/scopes");
  const fs::path root = scopes.value("global", std::string());
  ASSERT_FALSE(root.empty()) << scopes.dump();
  fs::create_directories(root / "notes");
  testing::write_file(root / "notes" / "quarterly-ordering.md", "# Plan\n");
  run("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true "
      "}))");
  type_into("input[aria-label='Quick open files']", "quarterly");
  const auto listed = session_->wait_for(
      "const n = document.querySelector('.vq-quickopen__item.is-selected .vq-quickopen__name');"
      "const f = document.querySelector('.vq-quickopen__item.is-selected .vq-quickopen__folder');"
      "return n && n.textContent === 'quarterly-ordering.md' ? f.textContent : null",
      std::chrono::seconds(20));
  ASSERT_TRUE(listed.has_value()) << listed.error() << "\n" << page_calls().dump();
  EXPECT_EQ(*listed, json("notes"));
  run("document.querySelector(\"input[aria-label='Quick open files']\")"
      ".dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
}

TEST_F(SettingsWindowTest, ANewSpaceIsMadeOnDiskAndBecomesActive) {
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(wait_for_page());
  palette("New space…");
  type_into("input[placeholder='Social Media']", std::string("Field Notes") + kEnter);
  const auto activated = answered_request("spaces/activate");
  if (!activated) FAIL() << page_calls().dump();
  EXPECT_EQ((*activated)["state"], json("ok")) << activated->dump();
  const json spaces = core("spaces/list");
  const json* made = nullptr;
  for (const json& space : spaces["items"])
    if (space.value("name", "") == "Field Notes") made = &space;
  ASSERT_NE(made, nullptr) << spaces.dump();
  EXPECT_EQ((*made)["active"], true) << made->dump();
  EXPECT_TRUE(fs::is_directory(made->value("path", std::string()))) << made->dump();
}

}  // namespace
}  // namespace tavolen::app
