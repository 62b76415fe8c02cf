// The agents' "read" action through the whole path, beside a bare DevTools
// client evaluating the same script on the same page (app/bench/read_bench
// runs it inside a network namespace with loopback only):
//   - whole path: the core booted in this process and linked to its client
//     through the in-memory pipe, as the application boots it; the core's
//     webview bridge calls "read" for an agent's group, the serve loop sends
//     "browser/command", the notification pump hands it to the browser
//     command handler on the pane command queue, the handler runs the read
//     script on the group's off-screen browser over DevTools, and the answer
//     goes back as "browser/commandResult" to the waiting call;
//   - bare: Runtime.evaluate of the same filled script with the handler's
//     parameters on the DevTools session of that same off-screen browser.
// The two alternate, one call each in turn, after a warm-up; prints the
// median and 90th percentile of each (and of the path alone: an action the
// handler answers without DevTools) and exits 1 when the whole path's median
// is above 1.5 times the bare one's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/browser/embedded_browser.h"
#include "app/browser/page_scripts.h"
#include "app/browser/testing/recording_panes.h"
#include "app/chromium/chromium_engine.h"
#include "app/chromium/chromium_host.h"
#include "app/chromium/chromium_location.h"
#include "app/chromium/live_test/offscreen_only_panes.h"
#include "app/shell/notification_pump.h"
#include "app/shell/pane_router.h"
#include "app/terminals/terminal_registry.h"
#include "core/link/join_client.h"
#include "core/service/build_service.h"
#include "core/service/serve_connection.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tavolen;
using namespace tavolen::app;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "agent:bench/browser";
constexpr double kTarget = 1.5;
constexpr auto kCallTimeout = std::chrono::seconds(20);

// An article of some forty paragraphs (about 12 KB of text to read).
std::string article_page() {
  std::string page = "<!doctype html><title>Article</title><h1>A long article</h1>";
  for (int i = 1; i <= 40; ++i) {
    page += "<p>Paragraph " + std::to_string(i) +
            ": the agent reads this page through its browser action, and every word of it "
            "travels back to the model as the read action's text, as here for the bench, "
            "which counts how long that takes.</p>";
  }
  return page;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "read bench: %s\n", why.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

// The script's value as the bare client gets it; fails the bench when there
// is none.
json bare_evaluate(chromium::CdpSession& session, const std::string& script) {
  auto promise = std::make_shared<std::promise<chromium::CallOutcome>>();
  auto outcome = promise->get_future();
  session.call("Runtime.evaluate",
               {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}},
               [promise](chromium::CallOutcome o) { promise->set_value(std::move(o)); });
  if (outcome.wait_for(kCallTimeout) != std::future_status::ready) fail("bare call timed out");
  auto result = outcome.get();
  if (!result || !result->success) fail("bare call failed");
  return result->result["result"]["value"];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int warm_up = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;

  tavolen::testing::FakeProviderServer server;
  const std::string page = article_page();
  server.respond_with([&page](const tavolen::testing::ReceivedRequest& request)
                          -> std::optional<tavolen::testing::ScriptedResponse> {
    if (request.target != "/article" && request.target != "/blank") {
      return tavolen::testing::ScriptedResponse::with_body(404, "", "text/plain");
    }
    return tavolen::testing::ScriptedResponse::with_body(
        200, request.target == "/blank" ? "<!doctype html><title>Blank</title>" : page,
        "text/html");
  });

  tavolen::testing::TempDir temp;
  std::ostringstream err;
  auto options = chromium::application_host_options(temp.path(), err);
  options.extra_args = chromium::quiet_test_switches();
  options.default_page = server.base_url() + "/blank";
  if (!options.chromium) fail(err.str());
  chromium::ChromiumHost host(options);
  host.ensure_started();
  if (!host.is_started()) fail("Chromium did not start");

  // The application's tab model with off-screen panes, and its runtime.
  runtime::Runtime runtime(4);
  browser::BrowserOptions tab_options;
  tab_options.default_page = server.base_url() + "/blank";
  // The fixture article is on 127.0.0.1; every other refused address stays so.
  tab_options.agent_egress = browser::agent_egress_guard([](const runtime::IpAddress& address) {
    return !address.is_loopback() && runtime::ip_is_blocked(address);
  });
  auto tab_events = std::make_shared<browser::testing::RecordingEvents>();
  auto tabs = browser::EmbeddedBrowser::create(tab_events, tab_options);
  tabs->install_pane_host(std::make_shared<chromium::live_test::OffscreenOnlyPanes>(host));

  // The core, booted in this process and linked as the application links it.
  core::service::BootSettings settings;
  settings.data_dir = temp.path() / "data";
  settings.agent_mailbox_root = settings.data_dir / "acp";
  auto booted = core::service::build_service(runtime.executor(), nullptr, std::move(settings));
  if (!booted) fail(booted.error().to_string());
  // The application's own router: the pane commands on their serial queue.
  auto router = std::make_shared<PaneRouter>(runtime.executor(), tab_events,
                                             std::make_shared<terminals::TerminalRegistry>(), tabs);
  auto core_client = core::link::join_client(
      runtime.executor(),
      [booted = *booted](transport::Connection connection) {
        return core::service::serve_connection(booted, std::move(connection));
      },
      [router](client::NotificationStream stream, client::CoreClient client) {
        return notification_pump(std::move(stream), std::move(client), router);
      });
  // Once a first request is answered the connection receives pane commands.
  if (auto initialized = runtime.block_on(core_client.request("initialize", json::object()));
      !initialized) {
    fail(initialized.error().to_string());
  }
  auto bridge = (*booted)->components.panes;
  auto call = [&](std::string action, json args) {
    return runtime.block_on(bridge->call(std::move(action), std::move(args), kGroup));
  };

  const std::string url = server.base_url() + "/article";
  if (auto opened = call("new_tab", {{"url", url}}); !opened) fail(opened.error().to_string());
  const auto deadline = Clock::now() + kCallTimeout;
  while (true) {
    const auto state = call("eval", {{"code", "return document.readyState"}});
    if (state && *state == "complete") break;
    if (Clock::now() > deadline) fail("the page did not load");
  }
  auto engine = std::static_pointer_cast<chromium::ChromiumEngine>(
      tabs->lock()->offscreen_engines.at(kGroup));
  auto& session = *engine->session();
  const std::string script = browser::page_scripts::read();

  // Both read the same text.
  const auto whole = call("read", json::object());
  if (!whole) fail(whole.error().to_string());
  const auto bare = bare_evaluate(session, script);
  if (*whole != bare) fail("the two answers differ");
  std::printf("page text: %zu characters\n", bare["text"].get<std::string>().size());

  std::vector<double> whole_ms;
  std::vector<double> bare_ms;
  std::vector<double> path_ms;
  for (int i = -warm_up; i < iterations; ++i) {
    auto start = Clock::now();
    if (!call("read", json::object())) fail("a read failed");
    const double whole_time = elapsed_ms(start);
    start = Clock::now();
    bare_evaluate(session, script);
    const double bare_time = elapsed_ms(start);
    // The path alone: an action the handler answers without DevTools.
    start = Clock::now();
    if (call("activate_tab", {{"id", 1}})) fail("activate_tab found a tab");
    const double path_time = elapsed_ms(start);
    if (i < 0) continue;
    whole_ms.push_back(whole_time);
    bare_ms.push_back(bare_time);
    path_ms.push_back(path_time);
  }

  const double whole_median = percentile(whole_ms, 0.5);
  const double bare_median = percentile(bare_ms, 0.5);
  const double ratio = whole_median / bare_median;
  std::printf("%d calls each after %d warm-up calls, alternating\n", iterations, warm_up);
  std::printf("bare Runtime.evaluate: median %.3f ms, p90 %.3f ms\n", bare_median,
              percentile(bare_ms, 0.9));
  std::printf("\"read\" whole path:    median %.3f ms, p90 %.3f ms\n", whole_median,
              percentile(whole_ms, 0.9));
  std::printf(
      "the path alone (\"activate_tab\" answered by the handler): median %.3f ms, "
      "p90 %.3f ms\n",
      percentile(path_ms, 0.5), percentile(path_ms, 0.9));
  std::printf("ratio of medians %.2fx (target <= %.1fx)\n", ratio, kTarget);

  // As the application ends: the browser's engines, then Chromium; the rest
  // (the link, the core, the runtime, the scratch folder) as it goes out of
  // scope.
  tabs->release_chromium_engines();
  host.shutdown();
  return ratio <= kTarget ? 0 : 1;
}
