// The widgets overlay in the real window, over the core's own layout: the
// default "Today" calendar tile floats, a drag is stored as a new layout
// version, and a cell the model runs is painted by the page, which reports
// its scene back to the core; a cell reaches no address, whichever way it
// tries.

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/window_test/fake_provider_app.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"

namespace tavolen::app {
namespace {

using testing::ScriptedResponse;

constexpr const char* kCalendar = ".vq-frame[data-widget-id=\"today-calendar\"]";

class WidgetsWindowTest : public FakeProviderAppTest {
 protected:
  static void SetUpTestSuite() { start_app_with_provider("sk-ant-widgets-window-test"); }
  static void TearDownTestSuite() { stop_app_and_provider(); }

  // The layout node with `id`, searched depth first; null when absent.
  static json node_of(const json& node, const std::string& id) {
    if (!node.is_object()) return nullptr;
    if (node.value("id", "") == id) return node;
    for (const json& child : node.value("children", json::array())) {
      if (json found = node_of(child, id); !found.is_null()) return found;
    }
    return nullptr;
  }

  // What `probe` gives once it gives something, polled for at most 20 s.
  static std::optional<json> polled(const std::function<std::optional<json>()>& probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto found = probe()) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return probe();
  }
};

TEST_F(WidgetsWindowTest, TheCalendarFloatsADragIsStoredAndACellReportsItsScene) {
  // The default layout's calendar tile shows at the first place over the
  // chat column, just below the chat's header, clear of the sidebar.
  const auto shown = session_->wait_for(
      std::string("const f = document.querySelector(") + json(kCalendar).dump() +
      "); const chat = document.querySelector('.vq-chat');"
      " const header = document.querySelector('.vq-chat__header');"
      " return f && chat && header && f.textContent.trim() !== '' &&"
      " [f.offsetLeft, f.offsetTop, Math.round(chat.getBoundingClientRect().left) + 16,"
      "  Math.round(header.getBoundingClientRect().bottom) + 16];");
  ASSERT_TRUE(shown.has_value()) << shown.error();
  const int start_x = (*shown)[0].get<int>();
  const int start_y = (*shown)[1].get<int>();
  EXPECT_EQ(start_x, (*shown)[2].get<int>()) << shown->dump();
  EXPECT_EQ(start_y, (*shown)[3].get<int>()) << shown->dump();
  const json before = core("ui_layout/get", json::object());
  ASSERT_TRUE(before["version"].is_number_integer()) << before.dump();

  // A drag by the pointer is stored as a new version with the position.
  const auto frame = session_->find_element(kCalendar);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  const auto dragged = session_->drag_by(*frame, 120, 60);
  ASSERT_TRUE(dragged.has_value()) << dragged.error();
  const auto after = polled([&]() -> std::optional<json> {
    json layout = core("ui_layout/get", json::object());
    if (layout["version"].is_number_integer() && layout["version"] > before["version"])
      return layout;
    return std::nullopt;
  });
  if (!after) FAIL() << "no new layout version after the drag";
  const json props = node_of((*after)["layout"]["root"], "today-calendar")["props"];
  EXPECT_EQ(props["_x"], start_x + 120) << after->dump();
  EXPECT_EQ(props["_y"], start_y + 60) << after->dump();
  // The drag swept over the page without selecting any of its text.
  const auto selected = session_->execute("return document.getSelection().toString();");
  ASSERT_TRUE(selected.has_value()) << selected.error();
  EXPECT_EQ(*selected, "");
  EXPECT_EQ(props["start"], "Today") << after->dump();

  // A custom widget for a cell, then the model runs the cell: the page paints
  // it and reports the scene, which the core then keeps.
  core("ui_layout/patch", {{"reason", "add widget"},
                           {"patch", json::array({{{"op", "add"},
                                                   {"path", "/root/children/-"},
                                                   {"value",
                                                    {{"id", "cell-widget"},
                                                     {"kind", "code_mode"},
                                                     {"props", {{"cell_id", "window-cell"}}},
                                                     {"children", json::array()}}}}})}});
  provider_->enqueue(ScriptedResponse::event_stream(testing::anthropic_tool_call(
      "toolu_window_exec", "exec",
      json{{"cell_id", "window-cell"},
           {"code", "api.paint({ ops: [{ op: 'circle', cx: 5, cy: 5, r: 5 }] })"}})));
  provider_->enqueue(testing::text_response({"The cell is painted."}));
  auto composer = session_->find_element(".composer__input");
  ASSERT_TRUE(composer.has_value()) << composer.error();
  ASSERT_TRUE(session_->send_keys(*composer, "Paint the cell").has_value());
  auto send = session_->find_element(".composer__actions .vq-button--primary");
  ASSERT_TRUE(send.has_value()) << send.error();
  ASSERT_TRUE(session_->click(*send).has_value());

  const auto reported = polled([&]() -> std::optional<json> {
    // Running a cell may ask the user first.
    (void)session_->execute(
        "document.querySelector('.approval-card .vq-button--primary')?.click();");
    // "no such cell" until the model's run reaches the core.
    const json answer = invoke("client_send_request", {{"method", "code_mode/get"},
                                                       {"params", {{"cellId", "window-cell"}}}});
    const json& cell = answer["value"];
    if (answer["ok"] == true && cell.is_object() && cell.value("status", "") == "done") return cell;
    return std::nullopt;
  });
  if (!reported) FAIL() << page_calls().dump();
  EXPECT_NE(reported->dump().find("\"circle\""), std::string::npos) << reported->dump();
}

// Every way out of a cell's worker that a hostile cell might try, each at its
// own path of a loopback server that records what reaches it. A module
// loaded by a blob: or data: import would itself ask that server. The cell
// paints "done" and how each try settled once all have.
std::string escaping_cell(const std::string& base) {
  const std::string at = json(base).dump();
  return "const base = " + at + R"(;
const load = (path) => "await import(" + JSON.stringify(base + path) + ");";
const tries = {
  "deleted fetch": async () => { delete self.fetch; await fetch(base + "/cell/deleted-fetch"); },
  "prototype fetch": async () => {
    await WorkerGlobalScope.prototype.fetch.call(self, base + "/cell/prototype-fetch");
  },
  "chain fetch": async () => {
    let scope = self;
    while (scope && !Object.prototype.hasOwnProperty.call(scope, "fetch")) scope = Object.getPrototypeOf(scope);
    await scope.fetch.call(self, base + "/cell/chain-fetch");
  },
  "import": async () => { await import(base + "/cell/import.js"); },
  "blob import": async () => {
    const blob = new Blob([load("/cell/from-blob.js")], { type: "text/javascript" });
    await import(URL.createObjectURL(blob));
  },
  "data import": async () => {
    await import("data:text/javascript," + encodeURIComponent(load("/cell/from-data.js")));
  },
};
const names = Object.keys(tries);
const settle = (name) => { try { return tries[name](); } catch (error) { return Promise.reject(error); } };
Promise.allSettled(names.map(settle)).then((results) => {
  const text = "done " + names.map((name, i) => name + "=" + results[i].status).join(", ");
  api.paint({ ops: [{ op: "text", x: 0, y: 10, text }] });
});
)";
}

TEST_F(WidgetsWindowTest, ACellReachesNoAddressWhicheverWayItTries) {
  testing::FakeProviderServer recorder;
  core("ui_layout/patch",
       {{"reason", "add widget"},
        {"patch",
         json::array(
             {{{"op", "add"},
               {"path", "/root/children/-"},
               {"value",
                {{"id", "escape-widget"},
                 {"kind", "code_mode"},
                 {"props",
                  {{"cell_id", "escape-cell"}, {"code", escaping_cell(recorder.base_url())}}},
                 {"children", json::array()}}}}})}});

  // The cell's own verdict, or the first request that got out.
  const auto settled = polled([&]() -> std::optional<json> {
    if (recorder.request_count() > 0) return json("a request got out");
    const auto shown = session_->execute(
        "const f = document.querySelector('.vq-frame[data-widget-id=\"escape-widget\"]');"
        "const t = f && f.textContent; return t && (t.includes('done') || t.includes('cell "
        "error')) ? t : null;");
    if (shown && shown->is_string()) return *shown;
    return std::nullopt;
  });
  if (!settled) FAIL() << "the cell neither finished nor reached the server";

  std::vector<std::string> reached;
  for (const auto& request : recorder.requests()) reached.push_back(request.target);
  EXPECT_EQ(reached, std::vector<std::string>{}) << settled->dump();
  const std::string verdict = settled->get<std::string>();
  EXPECT_NE(verdict.find("done deleted fetch=rejected, prototype fetch=rejected, chain "
                         "fetch=rejected, import=rejected, blob import=rejected, data "
                         "import=rejected"),
            std::string::npos)
      << verdict;
}

}  // namespace
}  // namespace tavolen::app
