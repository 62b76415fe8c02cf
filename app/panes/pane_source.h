#pragma once

// A tab's browser as its pane sees it: a screencast of the page, laid out at
// the pane's size, whose frames the pane paints, and the page that the
// user's input in the pane goes to.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/panes/frame_pipeline.h"
#include "app/panes/pane_geometry.h"
#include "app/panes/pane_input.h"

namespace tavolen::app::panes {

// Receives the screencast's frames, on any thread.
using FrameCallback = std::function<void(EncodedFrame frame)>;

class PaneSource : public PaneInputSink {
 public:
  // Lays the page out at the request's size and scale and starts its
  // screencast with the request's limits, or restarts it with new ones.
  // Frames go to `on_frame` until the screencast is stopped or restarted.
  virtual void start_screencast(const ScreencastRequest& request, FrameCallback on_frame) = 0;
  // Stops the screencast; frames already on their way may still arrive.
  virtual void stop_screencast() = 0;
  // Tells the browser that the frame was received, so it sends the next.
  virtual void acknowledge_frame(std::int64_t session_id) = 0;
};

// The screencast's receiver for a pane: each frame goes into the pipeline
// and is then acknowledged at once, whether or not it will be painted (a
// newer frame may replace it first), so the browser's own flow control sets
// the frame rate. Holds neither the pipeline nor the source alive; a frame
// arriving after the pane is gone is only acknowledged while the source
// lives.
FrameCallback frame_receiver(std::weak_ptr<FramePipeline> pipeline,
                             std::weak_ptr<PaneSource> source);

}  // namespace tavolen::app::panes
