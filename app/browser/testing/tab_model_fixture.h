#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/browser/embedded_browser.h"
#include "app/browser/testing/recording_panes.h"

namespace tavolen::app::browser::testing {

// A tab model over recording panes, with a loopback default page and popups
// opened on the calling thread.
class TabModelFixture : public ::testing::Test {
 protected:
  static constexpr const char* kStartPage = "http://127.0.0.1:9/start";

  TabModelFixture() {
    BrowserOptions options;
    options.default_page = kStartPage;
    options.detach = [](const std::function<void()>& work) { work(); };
    options.env = [](std::string_view) { return std::optional<std::string>(); };
    // No name is looked up on the network: "private.test" stands for a name
    // of the local network, every other name resolves to nothing.
    options.agent_egress = [](const AbsoluteUrl& url) {
      return screen_agent_destination(url, [](const std::string& host, std::uint16_t) {
        std::vector<runtime::IpAddress> found;
        if (host == "private.test") found.push_back(boost::asio::ip::make_address("10.1.2.3"));
        return found;
      });
    };
    browser_ = EmbeddedBrowser::create(events_, std::move(options));
    browser_->install_pane_host(panes_);
  }

  nlohmann::json snapshot() { return browser_->lock()->snapshot(); }

  std::vector<std::uint64_t> tab_ids() {
    std::vector<std::uint64_t> ids;
    for (const auto& tab : browser_->lock()->tabs) ids.push_back(tab.id);
    return ids;
  }

  std::vector<std::uint64_t> discarded_ids() {
    std::vector<std::uint64_t> ids;
    for (const auto& tab : browser_->lock()->tabs) {
      if (tab.discarded) ids.push_back(tab.id);
    }
    return ids;
  }

  // Opens a tab of `group` at https://t<n>.test/ and forgets the record of it.
  void open(const std::string& group = std::string(kUserGroup)) {
    const auto opened =
        browser_->open_tab("https://t" + std::to_string(++opened_) + ".test/", group);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    forget();
  }

  void forget() {
    panes_->take_calls();
    events_->take();
  }

  // The snapshots sent to the page since the last look.
  std::vector<nlohmann::json> snapshots_sent() {
    std::vector<nlohmann::json> sent;
    for (auto& [event, payload] : events_->take()) {
      EXPECT_EQ(event, kBrowserEvent);
      sent.push_back(std::move(payload));
    }
    return sent;
  }

  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::shared_ptr<RecordingPanes> panes_ = std::make_shared<RecordingPanes>();
  std::shared_ptr<EmbeddedBrowser> browser_;
  int opened_ = 0;
};

}  // namespace tavolen::app::browser::testing
