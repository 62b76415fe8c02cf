#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/browser_engine.h"
#include "app/browser/pane_host.h"
#include "app/browser/pane_trace.h"
#include "app/browser/pane_work.h"

namespace tavolen::app::browser {

// The user's own tab group; an agent's group is its id followed by "/browser".
inline constexpr std::string_view kUserGroup = "agent:root/browser";
// The most live tabs of the visible group; one more discards the least
// recently used.
inline constexpr std::size_t kLiveTabCap = 12;
// Where a browser built before the interface reported its pane is placed.
inline constexpr PaneRect kUnsyncedPaneRect{0, 0, 1024, 768};

struct BrowserTab {
  std::uint64_t id = 0;
  std::string url;    // as the page last reported it (at first as opened)
  std::string title;  // as the page last reported it; empty at first
  std::string group;
  bool loading = false;    // its page is loading
  std::string load_error;  // the code of its last load's failure; empty when it showed a page
  bool discarded = false;  // its browser was destroyed to stay under the cap
  std::uint64_t last_used = 0;
};

// The tab model's record of the pane, behind the EmbeddedBrowser's lock.
struct BrowserState {
  std::optional<PaneRect> pane_rect;  // absent until the first sync, then only replaced
  bool pane_visible = false;
  std::vector<BrowserTab> tabs;  // in the order they were added
  std::string visible_group = std::string(kUserGroup);
  std::map<std::string, std::uint64_t> active_by_group;  // only groups that have tabs
  std::map<std::string, std::shared_ptr<BrowserEngine>> offscreen_engines;
  std::set<std::uint64_t> rebuilding;
  // Tabs whose browser is being built, not yet in `tabs`: their page starts
  // loading (and may fail) before the build returns, so what it reports
  // waits here for the record.
  std::map<std::uint64_t, BrowserTab> opening;
  std::uint64_t lru_clock = 0;
  bool first_tab_pending = false;

  BrowserTab* find_tab(std::uint64_t id);
  // The tab's record, or the one of a tab still being opened.
  BrowserTab* find_reporting_tab(std::uint64_t id);
  // The tab with that id when it belongs to the visible group.
  BrowserTab* find_visible_tab(std::uint64_t id);
  bool group_has_tabs(std::string_view group) const;
  // The id of the group's active tab, or none.
  std::optional<std::uint64_t> active_of(std::string_view group) const;
  // Marks the tab used now.
  void touch(BrowserTab& tab);

  // Shows the visible group's active view at the pane's rectangle and
  // hides every other live view (all of them while the pane is hidden).
  // Does nothing before the first sync. The call site goes to the trace.
  void apply_layout(const PaneWork& panes, const PaneTrace& trace,
                    std::source_location caller = std::source_location::current()) const;
  // Moves the shown active view to the pane's rectangle.
  void position_active(const PaneWork& panes) const;
  // Makes `group` visible when it differs and has tabs; true when it did.
  bool set_visible_group(const std::string& group);
  // Marks the least recently used live tabs of the visible group discarded
  // until at most kLiveTabCap are live, never `keep`; their ids, in the
  // order chosen. The caller destroys their panes.
  std::vector<std::uint64_t> discard_lru_over_cap(std::uint64_t keep);

  // The "tavolen://browser" payload and the answer of browser_tabs.
  nlohmann::json snapshot() const;
  nlohmann::json tabs_json() const;
};

}  // namespace tavolen::app::browser
