/*
 * Runs the tab model: opens tabs, rebuilds discarded ones, hands out engines and tells the
 * interface of each change. State is read and written under one lock, but browsers are built with
 * it released, since a build waits for the main thread and the page's reports need the same lock.
 * Opening and rebuilding therefore work in three steps: record the intent, build, then lock again
 * and settle the outcome. Page reports come back through callbacks that hold the model weakly.
 */
#include "app/browser/embedded_browser.h"

#include <thread>
#include <utility>

#include "app/browser/absolute_url.h"
#include "base/log.h"

namespace tavolen::app::browser {

namespace {

// Nothing joins the thread, so the work must own everything it uses.
void run_on_new_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace

std::shared_ptr<EmbeddedBrowser> EmbeddedBrowser::create(std::shared_ptr<DesktopHost> events,
                                                         BrowserOptions options) {
  // The callbacks rely on weak_from_this and shared_from_this, which need the object to be owned
  // by a shared_ptr from the start.
  return std::shared_ptr<EmbeddedBrowser>(
      new EmbeddedBrowser(std::move(events), std::move(options)));
}

EmbeddedBrowser::EmbeddedBrowser(std::shared_ptr<DesktopHost> events, BrowserOptions options)
    : events_(std::move(events)), options_(std::move(options)), trace_(options_.env) {
  if (!options_.detach) options_.detach = run_on_new_thread;
}

EmbeddedBrowser::Locked EmbeddedBrowser::lock() { return Locked(mutex_, state_); }

void EmbeddedBrowser::install_pane_host(std::shared_ptr<PaneHost> panes) {
  std::lock_guard lock(host_mutex_);
  panes_ = std::move(panes);
}

// Returns a copy of the pointer, so the host stays alive for the caller even if another is
// installed meanwhile.
std::shared_ptr<PaneHost> EmbeddedBrowser::pane_host() const {
  std::lock_guard lock(host_mutex_);
  return panes_;
}

std::shared_ptr<BrowserEngine> EmbeddedBrowser::active_engine_for(
    std::optional<std::string_view> group) {
  const auto panes = pane_host();
  auto state = lock();
  const std::string key(group.value_or(state->visible_group));
  // Only the visible group is served by the pane's tabs; any other group gets its off-screen
  // engine, or null when it has none.
  if (key != state->visible_group) {
    const auto found = state->offscreen_engines.find(key);
    return found == state->offscreen_engines.end() ? nullptr : found->second;
  }
  const auto active = state->active_of(key);
  if (!active || !panes) return nullptr;
  const BrowserTab* tab = state->find_tab(*active);
  // A discarded tab's pane may still await its destruction on the main
  // thread: its engine is not handed out.
  if (!tab || tab->discarded) return nullptr;
  return panes->pane_engine(*active);  // the registry's lock under the state lock
}

std::expected<void, base::Error> EmbeddedBrowser::open_tab(const std::string& url,
                                                           const std::string& group) {
  const auto panes = pane_host();
  // Checked before the URL, so without a running Chromium even a malformed address is answered
  // with chromium_unavailable.
  if (!panes || !panes->is_cef_initialized()) return std::unexpected(chromium_unavailable());
  if (!parse_absolute_url(url)) return std::unexpected(bad_url(url));
  // The atomic increment gives concurrent callers different ids. A failed build uses its id up, so
  // late reports for it cannot reach another tab.
  const std::uint64_t id = next_tab_id_.fetch_add(1) + 1;
  {
    // The record has to exist before the build starts, because the page may report loading or a
    // failure before the build returns.
    auto state = lock();
    BrowserTab& opening = state->opening[id];
    opening.id = id;
    opening.url = url;
    opening.group = group;
  }
  auto installed = install_windowed_engine(id, url);
  auto state = lock();
  // Takes over whatever was reported during the build, so a load that has already failed shows its
  // error in the first event.
  BrowserTab opened = std::move(state->opening[id]);
  state->opening.erase(id);
  // On failure the waiting record is already gone and the tab list was never touched, so there is
  // no event to send.
  if (!installed) return installed;

  state->tabs.push_back(std::move(opened));
  state->active_by_group[group] = id;
  state->touch(state->tabs.back());
  const auto work = pane_work();
  state->apply_layout(work, trace_);
  emit(*state);
  // Discarding comes after the event and needs none of its own, since the snapshot does not say
  // which tabs are discarded. The new tab is passed as the one to keep.
  for (const auto discarded : state->discard_lru_over_cap(id)) work.destroy(discarded);
  return {};
}

// The callbacks hold a weak pointer, so a browser that outlives the model finds nobody to report
// to, and its pane does not keep the model alive.
PaneCallbacks EmbeddedBrowser::callbacks_for(std::uint64_t tab_id) {
  std::weak_ptr<EmbeddedBrowser> self = weak_from_this();
  return PaneCallbacks{
      .title =
          [self, tab_id](std::string title) {
            if (auto alive = self.lock()) alive->on_tab_title(tab_id, std::move(title));
          },
      .address =
          [self, tab_id](std::string url) {
            if (auto alive = self.lock()) alive->on_tab_address(tab_id, std::move(url));
          },
      .popup =
          [self](std::string url) {
            if (auto alive = self.lock()) alive->open_popup_tab(std::move(url));
          },
      .loading =
          [self, tab_id](bool loading) {
            if (auto alive = self.lock()) alive->on_tab_loading(tab_id, loading);
          },
      .load_error =
          [self, tab_id](std::string code) {
            if (auto alive = self.lock()) alive->on_tab_load_error(tab_id, std::move(code));
          },
  };
}

std::expected<void, base::Error> EmbeddedBrowser::install_windowed_engine(std::uint64_t tab_id,
                                                                          const std::string& url) {
  const auto panes = pane_host();
  if (!panes) return std::unexpected(chromium_unavailable());
  // The lock lasts for this statement only and is free again before the build. Before the first
  // sync the browser is placed at 0,0 with a size of 1024 by 768.
  const PaneRect rect = lock()->pane_rect.value_or(kUnsyncedPaneRect);
  return panes->create_windowed_engine(tab_id, url, rect, callbacks_for(tab_id));
}

std::expected<void, base::Error> EmbeddedBrowser::rebuild_if_discarded(std::uint64_t tab_id) {
  std::string url;
  {
    auto state = lock();
    const BrowserTab* tab = state->find_visible_tab(tab_id);
    // Success here means that there was nothing to rebuild: the tab is unknown, in another group
    // or still live.
    if (!tab || !tab->discarded) return {};
    // Another caller is rebuilding it already.
    if (!state->rebuilding.insert(tab_id).second) return {};
    // Copied because the tab pointer must not be used once the lock is released.
    url = tab->url;
  }
  auto installed = install_windowed_engine(tab_id, url);
  bool closed_meanwhile = false;
  {
    auto state = lock();
    // Cleared after a failure too; otherwise the tab would count as being rebuilt forever and no
    // later call could try again.
    state->rebuilding.erase(tab_id);
    // Looked up afresh, since the tab may have been closed or moved in memory during the build.
    BrowserTab* tab = state->find_tab(tab_id);
    if (tab && installed) {
      tab->discarded = false;
      state->touch(*tab);
    }
    closed_meanwhile = !tab;
  }
  // The tab was closed while its browser was being built, so no record refers to the new pane and
  // it has to be destroyed here.
  if (closed_meanwhile && installed) pane_work().destroy(tab_id);
  return installed;
}

// Called with the state lock held, so events go out in the same order as the changes they
// describe.
void EmbeddedBrowser::emit(const BrowserState& locked) {
  if (events_) events_->emit(std::string(kBrowserEvent), locked.snapshot());
}

void EmbeddedBrowser::emit_frame(const std::string& group, const ScreencastFrame& frame) {
  if (!events_) return;
  events_->emit(std::string(kBrowserFrameEvent), {{"group", group},
                                                  {"data", frame.data_base64},
                                                  {"width", frame.width},
                                                  {"height", frame.height}});
}

FrameSink EmbeddedBrowser::frame_sink(std::string group) {
  return [self = weak_from_this(), group = std::move(group)](const ScreencastFrame& frame) {
    if (auto alive = self.lock()) alive->emit_frame(group, frame);
  };
}

void EmbeddedBrowser::on_tab_title(std::uint64_t tab_id, std::string title) {
  auto state = lock();
  BrowserTab* tab = state->find_tab(tab_id);
  if (!tab) return;
  tab->title = std::move(title);
  emit(*state);
}

void EmbeddedBrowser::on_tab_address(std::uint64_t tab_id, std::string url) {
  auto state = lock();
  BrowserTab* tab = state->find_tab(tab_id);
  if (!tab) return;
  tab->url = std::move(url);
  emit(*state);
}

void EmbeddedBrowser::on_tab_loading(std::uint64_t tab_id, bool loading) {
  auto state = lock();
  BrowserTab* tab = state->find_reporting_tab(tab_id);
  // A repeated report changes nothing and sends no event.
  if (!tab || tab->loading == loading) return;
  tab->loading = loading;
  // A tab still being opened only has its waiting record updated; open_tab sends the event once
  // the tab is listed.
  if (state->find_tab(tab_id)) emit(*state);
}

void EmbeddedBrowser::on_tab_load_error(std::uint64_t tab_id, std::string code) {
  auto state = lock();
  BrowserTab* tab = state->find_reporting_tab(tab_id);
  if (!tab || tab->load_error == code) return;
  tab->load_error = std::move(code);
  if (state->find_tab(tab_id)) emit(*state);
}

void EmbeddedBrowser::report_popup_failure(const std::string& url, const std::string& error) const {
  base::log().warn("chromium popup \xe2\x86\x92 new tab failed for {}: {}", url, error);
}

void EmbeddedBrowser::open_popup_tab(std::string url) {
  // A page may ask for any scheme (file:, javascript:, custom handlers);
  // only web addresses become tabs.
  const auto parsed = parse_absolute_url(url);
  // "javascript:" addresses may well parse, so the scheme is checked separately; a refused address
  // is logged and opens nothing.
  if (!parsed || !is_web_url(*parsed)) {
    report_popup_failure(url, bad_url(url).own_text());
    return;
  }
  // Opening waits for a build, so it leaves the callback's thread. The strong pointer keeps the
  // model alive until the work ends.
  options_.detach([self = shared_from_this(), url = std::move(url)] {
    // A popup joins the user's group whichever tab asked for it.
    auto opened = self->open_tab(url, std::string(kUserGroup));
    if (!opened) self->report_popup_failure(url, opened.error().own_text());
  });
}

// Covers the off-screen engines only and leaves the tabs' panes alone. Clearing the map makes
// active_engine_for return null for those groups afterwards.
void EmbeddedBrowser::release_chromium_engines() {
  auto state = lock();
  for (auto& [group, engine] : state->offscreen_engines) engine->close();
  state->offscreen_engines.clear();
}

}  // namespace tavolen::app::browser
