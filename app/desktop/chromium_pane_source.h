#pragma once

// A tab's pane over the tab's DevTools session: the pane's screencast and
// page size become the session's calls, and the user's input in the pane
// goes to the page as DevTools input events.

#include <chrono>
#include <memory>

#include "app/chromium/cdp_session.h"
#include "app/panes/pane_source.h"

namespace tavolen::app::desktop {

// How long a pane's new screencast may go without a frame before the pane
// is painted from a screenshot of the page (and the screencast restarted).
inline constexpr std::chrono::milliseconds kPaneFirstFrameWait{500};

class ChromiumPaneSource final : public panes::PaneSource {
 public:
  explicit ChromiumPaneSource(std::shared_ptr<chromium::CdpSession> session,
                              std::chrono::milliseconds first_frame_wait = kPaneFirstFrameWait);

  void start_screencast(const panes::ScreencastRequest& request,
                        panes::FrameCallback on_frame) override;
  void stop_screencast() override;
  // Nothing to do: the session acknowledges each frame itself once the pane
  // has taken it, which is when the pane would.
  void acknowledge_frame(std::int64_t session_id) override;

  void mouse(const panes::PaneMouseEvent& event) override;
  void key(const panes::PaneKeyEvent& event) override;
  void commit_text(const panes::PaneTextCommit& commit) override;

 private:
  const std::shared_ptr<chromium::CdpSession> session_;
  const std::chrono::milliseconds first_frame_wait_;
  bool screencasting_ = false;  // the pane calls on the main thread only
};

}  // namespace tavolen::app::desktop
