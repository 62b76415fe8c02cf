/*
 * Carries out the tab commands: opening, closing, activating, navigating, switching groups and
 * following the pane's position. Each reads or changes the shared BrowserState under
 * browser.lock(), then has the panes laid out and the new state emitted while still holding it.
 * Opening a tab and rebuilding a discarded one happen with the lock released, so a command may
 * take it several times and must look tabs up afresh each time. The first_tab_pending mark covers
 * the gap while a first tab is being opened.
 */
#include "app/browser/tab_operations.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

#include "app/browser/absolute_url.h"
#include "base/log.h"
#include "base/white_space.h"

namespace tavolen::app::browser {

namespace {

base::Error no_active_tab() { return base::Error::not_found("no active tab"); }

// Only these fixed scripts ever reach the engine; an unknown action gives nullopt, which
// browser_nav_action reports as invalid parameters.
std::optional<std::string_view> nav_script(std::string_view action) {
  if (action == "back") return "history.back()";
  if (action == "forward") return "history.forward()";
  if (action == "reload") return "location.reload()";
  return std::nullopt;
}

// The group's new active tab once its active one closed: its last tab.
void choose_active_after_close(BrowserState& state, const std::string& group) {
  // The closed tab must already be out of the list. Searching backwards picks the last tab in list
  // order, not the last one used: with 1, 2 and 3 in the group and 3 closed, 2 becomes active.
  const auto last = std::ranges::find(state.tabs | std::views::reverse, group, &BrowserTab::group);
  if (last == state.tabs.rend()) {
    state.active_by_group.erase(group);
  } else {
    state.active_by_group[group] = last->id;
  }
}

// A group left without tabs needs its off-screen browser no more.
void close_offscreen_engine_if_empty(EmbeddedBrowser& browser, BrowserState& state,
                                     const std::string& group) {
  if (state.group_has_tabs(group)) return;
  const auto found = state.offscreen_engines.find(group);
  if (found == state.offscreen_engines.end()) return;
  // The engine is moved out first because erasing the entry destroys what it holds. The caller
  // holds the state's lock, which is fine as the close is only queued onto the main thread.
  auto engine = std::move(found->second);
  state.offscreen_engines.erase(found);
  if (const auto panes = browser.pane_host()) panes->close_engine_on_main(std::move(engine));
}

// Claims the mark that keeps a burst of default requests from opening more
// than one first tab; true when this caller set it (and must clear it).
bool claim_first_tab(BrowserState& state) {
  // The exchange sets the mark and returns its old value: the first caller sees false and owns it,
  // a second sees true and does not. The caller must hold the lock.
  const bool was_pending = std::exchange(state.first_tab_pending, true);
  return !was_pending;
}

// Takes the lock itself, so the caller must have let go of its own.
void release_first_tab(EmbeddedBrowser& browser) { browser.lock()->first_tab_pending = false; }

}  // namespace

BrowserResult browser_navigate(EmbeddedBrowser& browser, const std::string& url) {
  // The address is checked before a tab is looked for, so a bad one is reported even when no tab
  // is open.
  const auto parsed = parse_absolute_url(url);
  if (!parsed) return std::unexpected(bad_url(url));
  const auto engine = browser.active_engine_for(std::nullopt);
  if (!engine) return std::unexpected(no_active_tab());
  return engine->navigate(parsed->text);
}

BrowserResult browser_new_tab(EmbeddedBrowser& browser, const std::optional<std::string>& url) {
  const bool default_request = !url || base::trim_white_space(*url).empty();
  const std::string target = default_request ? browser.default_page() : *url;
  std::string group;
  bool owns_mark = false;
  {
    auto state = browser.lock();
    // Copied under the lock, so the tab opens in the group that was visible at the request even if
    // the user switches meanwhile.
    group = state->visible_group;
    if (!state->group_has_tabs(group)) {
      owns_mark = claim_first_tab(*state);
      if (default_request && !owns_mark) return {};  // the first tab is on its way
    }
  }
  auto opened = browser.open_tab(target, group);
  // An explicit address opens its tab even while another caller holds the mark, and then leaves
  // the mark alone. The owner clears it after a failure too, or later default requests for an
  // empty group would keep returning early.
  if (owns_mark) release_first_tab(browser);
  return opened;
}

void browser_close_tab(EmbeddedBrowser& browser, std::uint64_t id) {
  std::string group;
  bool was_live = false;
  {
    auto state = browser.lock();
    const auto found = std::ranges::find(state->tabs, id, &BrowserTab::id);
    if (found == state->tabs.end()) return;
    group = found->group;
    // Both values are read before the erase, which invalidates the iterator. A discarded tab has
    // no pane left to destroy.
    was_live = !found->discarded;
    state->tabs.erase(found);
  }
  if (was_live) browser.pane_work().destroy(id);
  std::optional<std::uint64_t> visible_active;
  {
    auto state = browser.lock();
    // The lock was released in between, so the active tab is compared again: another one may have
    // been activated since, and that choice stands.
    if (state->active_of(group) == id) choose_active_after_close(*state, group);
    close_offscreen_engine_if_empty(browser, *state, group);
    visible_active = state->active_of(state->visible_group);
  }
  if (visible_active) {
    // The tab now active in the visible group may be a discarded one and needs its browser back
    // before the layout. A failure is only logged, because the close itself has already happened.
    if (auto rebuilt = browser.rebuild_if_discarded(*visible_active); !rebuilt) {
      base::log().warn("browser: rebuilding discarded neighbor {} after close failed: {}",
                       *visible_active, rebuilt.error().to_string());
    }
  }
  auto state = browser.lock();
  if (const auto active = state->active_of(state->visible_group)) {
    if (BrowserTab* tab = state->find_tab(*active)) state->touch(*tab);
  }
  state->apply_layout(browser.pane_work(), browser.trace());
  browser.emit(*state);
}

nlohmann::json browser_tabs(EmbeddedBrowser& browser) { return browser.lock()->snapshot(); }

BrowserResult browser_activate_tab(EmbeddedBrowser& browser, std::uint64_t id) {
  // Runs before the lock is taken, and its failure leaves the active tab as it was.
  if (auto rebuilt = browser.rebuild_if_discarded(id); !rebuilt) return rebuilt;
  auto state = browser.lock();
  BrowserTab* tab = state->find_visible_tab(id);
  // A tab that is gone, or belongs to a group not on view, is no error: nothing changes.
  if (!tab) return {};
  state->active_by_group[state->visible_group] = id;
  state->touch(*tab);
  const auto work = browser.pane_work();
  state->apply_layout(work, browser.trace());
  browser.emit(*state);
  // Comes last, once the activated tab has been touched and laid out; the ids returned lose their
  // panes.
  for (const auto discarded : state->discard_lru_over_cap(id)) work.destroy(discarded);
  return {};
}

void browser_set_visible_group(EmbeddedBrowser& browser, const std::string& group) {
  auto state = browser.lock();
  if (!state->set_visible_group(group)) return;
  state->apply_layout(browser.pane_work(), browser.trace());
  browser.emit(*state);
}

BrowserResult browser_nav_action(EmbeddedBrowser& browser, const std::string& action) {
  const auto script = nav_script(action);
  if (!script) return std::unexpected(base::Error::invalid_params("unknown nav action: " + action));
  const auto engine = browser.active_engine_for(std::nullopt);
  if (!engine) return std::unexpected(no_active_tab());
  return engine->eval(std::string(*script));
}

BrowserResult browser_sync(EmbeddedBrowser& browser, PaneRect rect, bool visible) {
  bool opens_first_tab = false;
  {
    auto state = browser.lock();
    state->pane_rect = rect;
    // Compared before the stored value is overwritten on the next line.
    const bool changed = visible != state->pane_visible;
    state->pane_visible = visible;
    browser.trace().print(
        fmt::format("browser_sync x={:.1f} y={:.1f} w={:.1f} h={:.1f} "
                    "visible={} changed={}",
                    rect.x, rect.y, rect.width, rect.height, visible, changed));
    const auto work = browser.pane_work();
    if (visible && !state->group_has_tabs(state->visible_group)) {
      if (state->visible_group != kUserGroup) {
        // An agent's group left empty: the user sees their own tabs again,
        // rather than default tabs opening hidden behind it one per sync.
        state->visible_group = std::string(kUserGroup);
        state->apply_layout(work, browser.trace());
        browser.emit(*state);
        // With tabs in the user's group the switch was enough; otherwise a first one is opened for
        // it below.
        if (state->group_has_tabs(kUserGroup)) return {};
      }
      opens_first_tab = claim_first_tab(*state);
    } else if (changed) {
      // A change of visibility needs the full layout; a mere move or resize takes the lighter
      // branch below. A hidden pane that stays hidden only has its rectangle stored.
      state->apply_layout(work, browser.trace());
    } else if (visible) {
      state->position_active(work);
    }
  }
  if (!opens_first_tab) return {};
  // The mark is claimed only with the user's group on view, hence the fixed group. Syncs arriving
  // during the opening fail to claim it and return without a second tab.
  auto opened = browser.open_tab(browser.default_page(), std::string(kUserGroup));
  release_first_tab(browser);
  return opened;
}

}  // namespace tavolen::app::browser
