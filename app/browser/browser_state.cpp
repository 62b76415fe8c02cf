/*
 * Keeps the bookkeeping of the pane's tabs: which exist, which is active in each group, which
 * group is shown and which tabs still have a live browser. The methods take no lock, so the caller
 * must hold the one that guards the state. Layout methods only pass instructions to PaneWork,
 * while discarding only marks records and leaves the panes to the caller. The JSON methods turn
 * the same records into what the interface is sent.
 */
#include "app/browser/browser_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

namespace tavolen::app::browser {

namespace {

// The source file as the trace shows it: its name without the folders.
std::string_view file_name_of(const std::source_location& where) {
  std::string_view path = where.file_name();
  // "app/browser/browser_state.cpp" becomes "browser_state.cpp"; a path without a slash is
  // returned whole.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The pointer leads into the vector, so adding or removing a tab may invalidate it; look the tab
// up again after that or after releasing the lock.
BrowserTab* BrowserState::find_tab(std::uint64_t id) {
  const auto found = std::ranges::find(tabs, id, &BrowserTab::id);
  return found == tabs.end() ? nullptr : &*found;
}

BrowserTab* BrowserState::find_reporting_tab(std::uint64_t id) {
  if (BrowserTab* tab = find_tab(id)) return tab;
  const auto found = opening.find(id);
  return found == opening.end() ? nullptr : &found->second;
}

BrowserTab* BrowserState::find_visible_tab(std::uint64_t id) {
  BrowserTab* tab = find_tab(id);
  return tab && tab->group == visible_group ? tab : nullptr;
}

bool BrowserState::group_has_tabs(std::string_view group) const {
  return std::ranges::any_of(tabs, [&](const BrowserTab& tab) { return tab.group == group; });
}

std::optional<std::uint64_t> BrowserState::active_of(std::string_view group) const {
  const auto found = active_by_group.find(std::string(group));
  if (found == active_by_group.end()) return std::nullopt;
  return found->second;
}

// The clock rises before it is stored, so a later touch has a larger value and two touched tabs
// never tie.
void BrowserState::touch(BrowserTab& tab) { tab.last_used = ++lru_clock; }

void BrowserState::apply_layout(const PaneWork& panes, const PaneTrace& trace,
                                std::source_location caller) const {
  if (!pane_rect) return;
  const auto active = active_of(visible_group);
  trace.print(fmt::format("apply_layout active={} group={} visible={} caller={}:{}",
                          active.value_or(0), visible_group, pane_visible, file_name_of(caller),
                          caller.line()));
  for (const auto& tab : tabs) {
    if (tab.discarded) continue;
    // An empty optional equals no id, so a group without an active tab has all its live views
    // hidden.
    if (pane_visible && active == tab.id) {
      panes.resize(tab.id, *pane_rect);
    } else {
      panes.hide(tab.id, true);
    }
  }
}

void BrowserState::position_active(const PaneWork& panes) const {
  if (!pane_visible || !pane_rect) return;
  const auto active = active_of(visible_group);
  if (!active) return;
  const auto found = std::ranges::find(tabs, *active, &BrowserTab::id);
  if (found != tabs.end() && !found->discarded) panes.reframe(found->id, *pane_rect);
}

bool BrowserState::set_visible_group(const std::string& group) {
  // Groups without tabs have no entry in active_by_group, so this lookup is the test for having
  // tabs.
  if (group == visible_group || !active_by_group.contains(group)) return false;
  visible_group = group;
  return true;
}

std::vector<std::uint64_t> BrowserState::discard_lru_over_cap(std::uint64_t keep) {
  struct Candidate {
    std::uint64_t id;
    std::uint64_t last_used;
  };
  std::vector<Candidate> candidates;
  for (const auto& tab : tabs) {
    if (tab.group == visible_group && !tab.discarded) candidates.push_back({tab.id, tab.last_used});
  }
  std::vector<std::uint64_t> chosen;
  // With 14 live tabs and a cap of 12 the loop runs twice, taking the lowest last_used each time.
  // Tabs of other groups never became candidates.
  while (candidates.size() > kLiveTabCap) {
    auto oldest = candidates.end();
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
      // Strictly smaller: on a tie the earlier tab in the list stays chosen.
      if (it->id != keep && (oldest == candidates.end() || it->last_used < oldest->last_used)) {
        oldest = it;
      }
    }
    // Reached when only `keep` is left to choose; without the break, erase would be given the end
    // iterator.
    if (oldest == candidates.end()) break;
    chosen.push_back(oldest->id);
    candidates.erase(oldest);
  }
  // The ids came from `tabs`, which has not changed since, so find_tab cannot return null here.
  for (const auto id : chosen) find_tab(id)->discarded = true;
  return chosen;
}

nlohmann::json BrowserState::tabs_json() const {
  auto list = nlohmann::json::array();
  for (const auto& tab : tabs) {
    nlohmann::json record = {
        {"id", tab.id}, {"url", tab.url}, {"title", tab.title}, {"group", tab.group}};
    // Only while they hold: a settled tab's record has the four members.
    if (tab.loading) record["loading"] = true;
    if (!tab.load_error.empty()) record["error"] = "code=" + tab.load_error;
    list.push_back(std::move(record));
  }
  return list;
}

nlohmann::json BrowserState::snapshot() const {
  auto by_group = nlohmann::json::object();
  for (const auto& [group, id] : active_by_group) by_group[group] = id;
  // An active id of 0 tells the interface that the visible group has no active tab.
  return {{"kind", "tabs"},
          {"active", active_of(visible_group).value_or(0)},
          {"visibleGroup", visible_group},
          {"activeByGroup", std::move(by_group)},
          {"tabs", tabs_json()}};
}

}  // namespace tavolen::app::browser
