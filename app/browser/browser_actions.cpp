#include "app/browser/browser_actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/browser/absolute_url.h"
#include "app/browser/browser_action_args.h"
#include "app/browser/page_scripts.h"
#include "base/try.h"
#include "runtime/address_guard.h"

namespace tavolen::app::browser {

namespace {

using nlohmann::json;

constexpr std::string_view kNoActiveTab = "no active browser tab \xe2\x80\x94 open the Browser tab";
constexpr std::string_view kOffscreenFailed = "chromium: failed to create OSR host";
constexpr std::string_view kTabGone = "the browser tab is gone \xe2\x80\x94 open a new tab";
constexpr std::string_view kDrawNeedsPath = "draw needs a `path` of at least 2 {x,y} points";
// The off-screen view's size while the interface has not reported its pane.
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

struct Command {
  std::string action;                // empty when missing or not a text
  json args;                         // null when missing
  std::optional<std::string> group;  // none: the group the user sees
};

Command read_command(const json& params) {
  Command command;
  command.action = text_arg(params, "action");
  if (const auto args = params.find("args"); args != params.end()) command.args = *args;
  if (const auto group = params.find("group"); group != params.end() && group->is_string()) {
    command.group = group->get<std::string>();
  }
  return command;
}

CommandAnswer failure(base::Error error) { return std::unexpected(std::move(error)); }

base::Error offscreen_failed() { return base::Error::internal(std::string(kOffscreenFailed)); }

base::Error tab_gone() { return base::Error::not_found(std::string(kTabGone)); }

// A web address or "about:blank"; "bad url: " and the text as sent for
// anything else.
std::expected<AbsoluteUrl, base::Error> browsable_url(const std::string& text) {
  auto parsed = parse_absolute_url(text);
  if (!parsed || !is_agent_destination(*parsed)) return std::unexpected(bad_url(text));
  return std::move(*parsed);
}

// Whether the core says the user approved this command's private address.
bool private_address_approved(const json& args) {
  if (!args.is_object()) return false;
  const auto approved = args.find(runtime::kPrivateAddressApproved);
  return approved != args.end() && approved->is_boolean() && approved->get<bool>();
}

// Where an agent may send a browser: a browsable address that the address
// guard lets through (the web fetch is refused the same addresses), unless
// the user approved this one. The core asks the user on the guard's refusal.
// An approved address stays open to the group's pages, whose every request
// passes the same guard.
std::expected<AbsoluteUrl, base::Error> agent_url(EmbeddedBrowser& browser,
                                                  const std::string& group, const std::string& text,
                                                  const json& args) {
  auto parsed = browsable_url(text);
  if (!parsed) return parsed;
  if (private_address_approved(args)) {
    browser.approve_destination(group, *parsed);
    return parsed;
  }
  if (auto refused = browser.agent_egress()(*parsed)) {
    return std::unexpected(base::Error::with_text(base::Error::Kind::Denied, std::move(*refused)));
  }
  return parsed;
}

std::string visible_group(EmbeddedBrowser& browser) { return browser.lock()->visible_group; }

// The group a command acts in: its own, else the one the user sees.
std::string acting_group(EmbeddedBrowser& browser, const Command& command) {
  return command.group.value_or(visible_group(browser));
}

// The command's group when it names one the user does not see: the group
// that acts through its own off-screen browser.
std::optional<std::string> hidden_group(EmbeddedBrowser& browser,
                                        const std::optional<std::string>& group) {
  if (!group || *group == visible_group(browser)) return std::nullopt;
  return group;
}

// A pane extent in whole pixels (halves away from zero); none when it is
// below one pixel or beyond what a view can be.
std::optional<int> whole_pixels(double extent) {
  const double rounded = std::round(extent);
  if (!(rounded >= 1) || rounded > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(rounded);
}

// The off-screen view is as large as the pane it would be shown in.
std::pair<int, int> offscreen_size(const std::optional<PaneRect>& pane) {
  if (pane) {
    const auto width = whole_pixels(pane->width);
    const auto height = whole_pixels(pane->height);
    if (width && height) return {*width, *height};
  }
  return {kDefaultWidth, kDefaultHeight};
}

// Drops a hidden group's off-screen engine whose browser ended (Chromium
// died): the group's next need builds a new one. Another engine stored
// meanwhile stays.
void forget_gone_engine(EmbeddedBrowser& browser, const std::string& group,
                        const std::shared_ptr<BrowserEngine>& engine) {
  auto state = browser.lock();
  const auto found = state->offscreen_engines.find(group);
  if (found != state->offscreen_engines.end() && found->second == engine) {
    state->offscreen_engines.erase(found);
  }
}

struct OffscreenEngine {
  std::shared_ptr<BrowserEngine> engine;
  bool loads_url = false;  // built at the url asked for, not found
};

// Builds the group's off-screen browser at `url`, blocking without the state
// lock. When another command stored one for the group meanwhile, that one
// stays and the new one is closed.
std::expected<OffscreenEngine, base::Error> build_offscreen_engine(EmbeddedBrowser& browser,
                                                                   const std::string& group,
                                                                   const std::string& url) {
  const auto panes = browser.pane_host();
  if (!panes) return std::unexpected(offscreen_failed());
  const auto pane = browser.lock()->pane_rect;
  const auto [width, height] = offscreen_size(pane);
  // Every request of the group's pages passes the agents' address guard,
  // whoever starts it: the agent, the page's script, a redirect.
  auto built = panes->create_offscreen_engine(url, width, height, browser.frame_sink(group),
                                              browser.request_guard(group));
  if (!built) return std::unexpected(offscreen_failed());
  std::shared_ptr<BrowserEngine> stored;
  {
    auto state = browser.lock();
    stored = state->offscreen_engines.try_emplace(group, built).first->second;
  }
  if (stored == built) return OffscreenEngine{std::move(built), true};
  panes->close_engine_on_main(std::move(built));
  return OffscreenEngine{std::move(stored), false};
}

// One action on the engine it acts on. Each action answers exactly once:
// itself, or by handing `reply` to the engine.
struct ActionCall {
  EmbeddedBrowser& browser;
  BrowserEngine& engine;
  const Command& command;
  ReplyTarget reply;

  const json& args() const { return command.args; }
  bool trusted() const { return trusted_arg(command.args); }
  double number(std::string_view key) const { return number_arg(command.args, key); }
  std::string text(std::string_view key) const { return text_arg(command.args, key); }

  void answer(CommandAnswer answer) { reply(std::move(answer)); }
  void run_script(const std::string& script) { engine.eval_reply(std::move(reply), script); }
  void send_input(OsInput input, double x, double y) {
    engine.os_input(std::move(reply), std::move(input), x, y);
  }
  void draw(std::vector<DrawPoint> points, std::uint8_t button) {
    if (trusted()) {
      engine.os_draw(std::move(reply), std::move(points), button);
    } else {
      run_script(page_scripts::draw(points, button));
    }
  }
  // A click with `button` and `count` at ("x", "y").
  void click_at(std::uint8_t button, std::uint8_t count) {
    const double x = number("x");
    const double y = number("y");
    if (trusted()) {
      send_input(ClickInput{.button = button, .count = count}, x, y);
    } else {
      run_script(page_scripts::click(x, y, button, count));
    }
  }
};

void navigate_action(ActionCall& call) {
  const std::string url = call.text("url");
  const auto parsed =
      agent_url(call.browser, acting_group(call.browser, call.command), url, call.args());
  if (!parsed) return call.answer(failure(parsed.error()));
  auto navigated = call.engine.navigate(parsed->text);
  call.answer(navigated ? CommandAnswer(json{{"url", url}}) : failure(navigated.error()));
}

// Makes a tab of the command's group that group's active tab. A discarded
// tab stays discarded until the interface shows it.
void activate_tab_action(ActionCall& call) {
  const std::uint64_t id = index_arg(call.args(), "id").value_or(0);
  bool activated = false;
  {
    auto state = call.browser.lock();
    const std::string group = call.command.group.value_or(state->visible_group);
    const bool in_group = std::ranges::any_of(
        state->tabs, [&](const BrowserTab& tab) { return tab.id == id && tab.group == group; });
    if (in_group) {
      state->active_by_group[group] = id;
      state->apply_layout(call.browser.pane_work(), call.browser.trace());
      call.browser.emit(*state);
      activated = true;
    }
  }
  call.answer(activated ? CommandAnswer(json{{"active", id}})
                        : failure(base::Error::not_found("no tab " + std::to_string(id))));
}

void snapshot_action(ActionCall& call) { call.run_script(page_scripts::snapshot()); }
void screenshot_action(ActionCall& call) { call.engine.screenshot(std::move(call.reply)); }
void read_action(ActionCall& call) { call.run_script(page_scripts::read()); }
void read_html_action(ActionCall& call) { call.run_script(page_scripts::read_html()); }
void eval_action(ActionCall& call) { call.run_script(page_scripts::eval(call.text("code"))); }

// At a point when "x" is given at all; else on the element of a snapshot.
void click_action(ActionCall& call) {
  if (has_arg(call.args(), "x")) return call.click_at(0, 1);
  call.run_script(page_scripts::click_ref(index_arg(call.args(), "ref").value_or(0)));
}
void right_click_action(ActionCall& call) { call.click_at(kRightButton, 1); }
void double_click_action(ActionCall& call) { call.click_at(0, 2); }

void move_action(ActionCall& call) {
  const double x = call.number("x");
  const double y = call.number("y");
  if (call.trusted()) return call.send_input(MoveInput{}, x, y);
  call.run_script(page_scripts::move(x, y));
}

void scroll_action(ActionCall& call) {
  call.run_script(page_scripts::scroll(call.number("x"), call.number("y"), call.number("dx"),
                                       call.number("dy")));
}

void drag_action(ActionCall& call) {
  call.draw({DrawPoint{call.number("x1"), call.number("y1")},
             DrawPoint{call.number("x2"), call.number("y2")}},
            button_arg(call.args()));
}

void draw_action(ActionCall& call) {
  auto points = path_arg(call.args());
  if (points.size() < 2) {
    return call.answer(failure(base::Error::invalid_params(std::string(kDrawNeedsPath))));
  }
  call.draw(std::move(points), button_arg(call.args()));
}

// Into the element of a snapshot when a ref is given, trusted or not; else
// into the focused element.
void type_action(ActionCall& call) {
  const std::string text = call.text("text");
  if (const auto ref = index_arg(call.args(), "ref")) {
    return call.run_script(page_scripts::type_ref(*ref, text));
  }
  if (call.trusted()) return call.send_input(TypeInput{.text = text}, 0, 0);
  call.run_script(page_scripts::type(text));
}

void paste_action(ActionCall& call) {
  const std::string text = call.text("text");
  const double x = call.number("x");
  const double y = call.number("y");
  if (call.trusted()) return call.send_input(PasteInput{.text = text}, x, y);
  call.run_script(page_scripts::paste(text, x, y));
}

void key_action(ActionCall& call) {
  const std::string keys = call.text("keys");
  if (call.trusted()) return call.send_input(KeyInput{.spec = keys}, 0, 0);
  call.run_script(page_scripts::key(keys));
}

using Action = void (*)(ActionCall&);

constexpr std::array<std::pair<std::string_view, Action>, 17> kActions{{
    {"navigate", navigate_action},
    {"activate_tab", activate_tab_action},
    {"snapshot", snapshot_action},
    {"screenshot", screenshot_action},
    {"read", read_action},
    {"read_html", read_html_action},
    {"eval", eval_action},
    {"click", click_action},
    {"right_click", right_click_action},
    {"double_click", double_click_action},
    {"move", move_action},
    {"scroll", scroll_action},
    {"drag", drag_action},
    {"draw", draw_action},
    {"type", type_action},
    {"paste", paste_action},
    {"key", key_action},
}};

Action find_action(std::string_view name) {
  const auto found = std::ranges::find(kActions, name, &std::pair<std::string_view, Action>::first);
  return found == kActions.end() ? nullptr : found->second;
}

// Finds the engine of the command's group (building an agent group's
// off-screen browser at the default page when it has none) and performs
// the action on it.
void act(EmbeddedBrowser& browser, const Command& command, std::shared_ptr<BrowserEngine> engine,
         ReplyTarget reply) {
  if (!engine) engine = browser.active_engine_for(command.group);
  if (!engine) {
    const auto hidden = hidden_group(browser, command.group);
    if (!hidden) return reply(failure(base::Error::not_found(std::string(kNoActiveTab))));
    auto built = build_offscreen_engine(browser, *hidden, browser.default_page());
    if (!built) return reply(failure(built.error()));
    engine = std::move(built->engine);
  }
  // A tab of a Chromium that died: its page is lost. A hidden group's next
  // action builds its browser anew; the user's tab stays until closed.
  if (engine->gone()) {
    if (const auto hidden = hidden_group(browser, command.group)) {
      forget_gone_engine(browser, *hidden, engine);
    }
    return reply(failure(tab_gone()));
  }
  const Action action = find_action(command.action);
  if (!action) {
    return reply(failure(base::Error::invalid_params("unknown action: " + command.action)));
  }
  ActionCall call{browser, *engine, command, std::move(reply)};
  action(call);
}

// Shows `url` in a hidden group's off-screen browser, built there or
// navigated there.
std::expected<void, base::Error> show_offscreen(EmbeddedBrowser& browser, const std::string& group,
                                                const std::string& url) {
  auto engine = browser.active_engine_for(group);
  // Opening a tab is a new need: a browser that ended is replaced.
  if (engine && engine->gone()) {
    forget_gone_engine(browser, group, engine);
    engine = nullptr;
  }
  if (!engine) {
    auto built = TRY(build_offscreen_engine(browser, group, url));
    if (built.loads_url) return {};
    engine = std::move(built.engine);
  }
  return engine->navigate(url);
}

// A new tab in the group the user sees; in a hidden group, whose actions go
// to its off-screen browser, that browser goes to the url instead, so the
// group's next actions act on the page it opened.
void new_tab(EmbeddedBrowser& browser, const Command& command, const ReplyTarget& reply) {
  std::string url = text_arg(command.args, "url");
  // The default page is the application's choice, not the agent's.
  const bool chosen_by_agent = !url.empty();
  if (!chosen_by_agent) url = browser.default_page();
  const auto parsed = chosen_by_agent
                          ? agent_url(browser, acting_group(browser, command), url, command.args)
                          : browsable_url(url);
  if (!parsed) return reply(failure(parsed.error()));
  std::expected<void, base::Error> done;
  if (const auto hidden = hidden_group(browser, command.group)) {
    done = show_offscreen(browser, *hidden, parsed->text);
  } else {
    done = browser.open_tab(url, command.group.value_or(visible_group(browser)));
  }
  reply(done ? CommandAnswer(json{{"url", url}}) : failure(done.error()));
}

// "navigate" before any engine: in the group the user sees it opens a tab;
// in another group the general route builds its off-screen browser first.
void navigate(EmbeddedBrowser& browser, const Command& command, ReplyTarget reply) {
  if (auto engine = browser.active_engine_for(command.group)) {
    return act(browser, command, std::move(engine), std::move(reply));
  }
  const std::string url = text_arg(command.args, "url");
  const auto parsed = agent_url(browser, acting_group(browser, command), url, command.args);
  if (!parsed) return reply(failure(parsed.error()));
  if (hidden_group(browser, command.group)) {
    return act(browser, command, nullptr, std::move(reply));
  }
  auto opened = browser.open_tab(parsed->text, visible_group(browser));
  reply(opened ? CommandAnswer(json{{"url", url}}) : failure(opened.error()));
}

}  // namespace

bool is_browser_action(std::string_view action) {
  return action == "new_tab" || find_action(action) != nullptr;
}

void carry_out_browser_action(EmbeddedBrowser& browser, const nlohmann::json& params,
                              const ReplyFactory& reply_for) {
  const auto id = index_arg(params, "id");
  if (!id) return;
  const Command command = read_command(params);
  ReplyTarget reply = reply_for(*id);
  if (command.action == "new_tab") return new_tab(browser, command, reply);
  if (command.action == "navigate") return navigate(browser, command, std::move(reply));
  act(browser, command, nullptr, std::move(reply));
}

}  // namespace tavolen::app::browser
