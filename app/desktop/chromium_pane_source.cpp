#include "app/desktop/chromium_pane_source.h"

#include <utility>

namespace tavolen::app::desktop {

ChromiumPaneSource::ChromiumPaneSource(std::shared_ptr<chromium::CdpSession> session,
                                       std::chrono::milliseconds first_frame_wait)
    : session_(std::move(session)), first_frame_wait_(first_frame_wait) {}

void ChromiumPaneSource::start_screencast(const panes::ScreencastRequest& request,
                                          panes::FrameCallback on_frame) {
  // Chromium keeps a running screencast's first limits when it is started
  // again: a pane that grew would go on getting frames of its old shape.
  if (screencasting_) session_->stop_screencast();
  screencasting_ = true;
  session_->set_metrics(request.css_width, request.css_height, request.device_scale);
  chromium::ScreencastOptions options;
  options.format = "jpeg";
  options.quality = request.quality;
  options.max_width = request.max_width;
  options.max_height = request.max_height;
  options.every_nth_frame = 1;
  options.first_frame_wait = first_frame_wait_;
  // A pane shows nothing rather than a page its tab has left.
  options.blank_on_new_document = true;
  session_->start_screencast(
      options, [on_frame = std::move(on_frame)](const browser::ScreencastFrame& frame) {
        on_frame(panes::EncodedFrame{frame.data_base64, frame.width, frame.height, 0});
      });
}

void ChromiumPaneSource::stop_screencast() {
  screencasting_ = false;
  session_->stop_screencast();
}

void ChromiumPaneSource::acknowledge_frame(std::int64_t) {}

void ChromiumPaneSource::mouse(const panes::PaneMouseEvent& event) {
  session_->send("Input.dispatchMouseEvent", panes::cdp_mouse_params(event));
}

void ChromiumPaneSource::key(const panes::PaneKeyEvent& event) {
  session_->send("Input.dispatchKeyEvent", panes::cdp_key_params(event));
}

void ChromiumPaneSource::commit_text(const panes::PaneTextCommit& commit) {
  session_->send("Input.insertText", panes::cdp_insert_text_params(commit));
}

}  // namespace tavolen::app::desktop
