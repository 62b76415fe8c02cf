/*
 * Builds the callback that passes each screencast frame to the pane's pipeline and then
 * acknowledges it to the browser.
 */
#include "app/panes/pane_source.h"

#include <utility>

namespace tavolen::app::panes {

FrameCallback frame_receiver(std::weak_ptr<FramePipeline> pipeline,
                             std::weak_ptr<PaneSource> source) {
  return [pipeline = std::move(pipeline), source = std::move(source)](EncodedFrame frame) {
    // Read first, since the push below moves the frame away.
    const std::int64_t session_id = frame.session_id;
    if (auto alive = pipeline.lock()) alive->push(std::move(frame));
    if (auto alive = source.lock()) alive->acknowledge_frame(session_id);
  };
}

}  // namespace tavolen::app::panes
