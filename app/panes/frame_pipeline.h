#pragma once

// A pane's screencast frames on their way to the screen. Frames arrive on
// whichever thread reads them; one worker thread per pane decodes them, so
// the main thread only paints. Only the newest frame matters: a frame that
// arrives while an older one still waits to be decoded replaces it, and a
// decoded frame replaces one that has not been painted yet.

#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavolen::app::panes {

// One screencast frame as the tab's browser sends it. A frame without data
// says the tab left the page shown so far: nothing is painted until the
// next frame.
struct EncodedFrame {
  std::string data_base64;  // the JPEG image; empty: paint nothing
  int width = 0;            // the page's size in device pixels, as reported
  int height = 0;
  std::int64_t session_id = 0;  // what acknowledges the frame
};

// A frame ready to paint: an image surface of its pixels, or none when the
// pane is to show nothing.
struct DecodedFrame {
  std::shared_ptr<cairo_surface_t> surface;
  int width = 0;
  int height = 0;
  std::chrono::steady_clock::time_point arrived{};  // when the pipeline received it
};

// Turns an encoded frame into pixels; nothing for a frame that is not an
// image. Called on the pipeline's worker thread only.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  virtual std::optional<DecodedFrame> decode(const EncodedFrame& frame) = 0;
};

// How many frames went which way; for tests and the benchmark.
struct FrameCounts {
  std::uint64_t received = 0;
  std::uint64_t replaced_before_decode = 0;
  std::uint64_t undecodable = 0;
  std::uint64_t decoded = 0;
  std::uint64_t replaced_before_paint = 0;
  std::uint64_t taken = 0;
};

class FramePipeline {
 public:
  // `on_decoded` runs on the worker after each decoded frame; it asks the
  // main thread for a paint and must not block.
  FramePipeline(std::shared_ptr<FrameDecoder> decoder, std::function<void()> on_decoded);
  // Stops the worker after the frame it is decoding, if any.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Hands a frame to the worker (any thread). Never blocks on decoding.
  void push(EncodedFrame frame);

  // The newest decoded frame not taken yet (the painter, on the main thread).
  std::optional<DecodedFrame> take();

  FrameCounts counts() const;

 private:
  void work(const std::stop_token& stop);

  std::shared_ptr<FrameDecoder> decoder_;
  std::function<void()> on_decoded_;
  mutable std::mutex mutex_;
  std::condition_variable_any arrived_;
  std::optional<EncodedFrame> waiting_;
  std::chrono::steady_clock::time_point waiting_since_{};
  std::optional<DecodedFrame> ready_;
  FrameCounts counts_;
  std::jthread worker_;  // last: started after everything it uses
};

}  // namespace tavolen::app::panes
