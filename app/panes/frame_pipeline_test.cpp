#include "app/panes/frame_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/panes/pane_source.h"

namespace tavolen::app::panes {
namespace {

using namespace std::chrono_literals;

// Decodes a frame into a frame of the same size; the first one only once
// the test opens the gate, so that frames can arrive while it is decoding.
// A negative session id is a frame that is no image.
class GatedDecoder final : public FrameDecoder {
 public:
  std::optional<DecodedFrame> decode(const EncodedFrame& frame) override {
    std::unique_lock lock(mutex_);
    decoding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    decoded_ids_.push_back(frame.session_id);
    if (frame.session_id < 0) return std::nullopt;
    return DecodedFrame{nullptr, frame.width, frame.height};
  }

  void wait_until_decoding() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [this] { return decoding_; }));
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::int64_t> decoded_ids() {
    std::lock_guard lock(mutex_);
    return decoded_ids_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool decoding_ = false;
  bool open_ = false;
  std::vector<std::int64_t> decoded_ids_;
};

// Counts the pipeline's paint requests and lets the test wait for them.
struct PaintRequests {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;

  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      arrived.notify_all();
    };
  }
  bool wait_for(int wanted) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return count >= wanted; });
  }
};

EncodedFrame frame(std::int64_t id) { return {"data", static_cast<int>(id) * 10, 5, id}; }

TEST(FramePipelineTest, TheNewestFrameReplacesOnesNotYetDecodedOrPainted) {
  auto decoder = std::make_shared<GatedDecoder>();
  PaintRequests paints;
  FramePipeline pipeline(decoder, paints.callback());

  pipeline.push(frame(1));
  decoder->wait_until_decoding();
  // While frame 1 is decoded, 2 and 3 are replaced before their turn.
  pipeline.push(frame(2));
  pipeline.push(frame(3));
  const auto before_4 = std::chrono::steady_clock::now();
  pipeline.push(frame(4));
  decoder->open();
  ASSERT_TRUE(paints.wait_for(2));

  // Frame 1 was decoded but not painted when 4 replaced it.
  const auto newest = pipeline.take();
  if (!newest) FAIL() << "newest has no value";
  EXPECT_EQ(newest->width, 40);
  // It carries the time it arrived, for the arrival-to-paint figure.
  EXPECT_GE(newest->arrived, before_4);
  EXPECT_LE(newest->arrived, std::chrono::steady_clock::now());
  EXPECT_FALSE(pipeline.take().has_value());
  EXPECT_EQ(decoder->decoded_ids(), (std::vector<std::int64_t>{1, 4}));

  const FrameCounts counts = pipeline.counts();
  EXPECT_EQ(counts.received, 4u);
  EXPECT_EQ(counts.replaced_before_decode, 2u);
  EXPECT_EQ(counts.decoded, 2u);
  EXPECT_EQ(counts.replaced_before_paint, 1u);
  EXPECT_EQ(counts.taken, 1u);
}

TEST(FramePipelineTest, AFrameThatIsNoImageIsDroppedWithoutAPaint) {
  auto decoder = std::make_shared<GatedDecoder>();
  decoder->open();
  PaintRequests paints;
  FramePipeline pipeline(decoder, paints.callback());
  pipeline.push(frame(-1));
  pipeline.push(frame(7));  // may replace -1 or follow it
  ASSERT_TRUE(paints.wait_for(1));
  const auto taken = pipeline.take();
  if (!taken) FAIL() << "taken has no value";
  EXPECT_EQ(taken->width, 70);
  const FrameCounts counts = pipeline.counts();
  EXPECT_EQ(counts.decoded, 1u);
  EXPECT_EQ(counts.undecodable + counts.replaced_before_decode, 1u);
  EXPECT_EQ(paints.count, 1);
}

// The tab left its page: the pane is to show nothing rather than the last
// picture of it, whatever a decoder would make of no data.
TEST(FramePipelineTest, AFrameWithoutDataReplacesThePictureWithNothing) {
  auto decoder = std::make_shared<GatedDecoder>();
  decoder->open();
  PaintRequests paints;
  FramePipeline pipeline(decoder, paints.callback());
  pipeline.push(frame(3));
  ASSERT_TRUE(paints.wait_for(1));
  const auto picture = pipeline.take();
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 30);

  pipeline.push(EncodedFrame{});
  ASSERT_TRUE(paints.wait_for(2));
  const auto nothing = pipeline.take();
  ASSERT_TRUE(nothing.has_value()) << "the blank is painted like a frame";
  EXPECT_EQ(nothing->surface, nullptr);
  EXPECT_EQ(nothing->width, 0);
  EXPECT_EQ(decoder->decoded_ids(), (std::vector<std::int64_t>{3})) << "no decoder for nothing";
}

class AckRecorder final : public PaneSource {
 public:
  void start_screencast(const ScreencastRequest&, FrameCallback) override {}
  void stop_screencast() override {}
  void acknowledge_frame(std::int64_t session_id) override { acks.push_back(session_id); }
  void mouse(const PaneMouseEvent&) override {}
  void key(const PaneKeyEvent&) override {}
  void commit_text(const PaneTextCommit&) override {}
  std::vector<std::int64_t> acks;
};

TEST(FramePipelineTest, TheReceiverAcknowledgesEveryFrameOnArrival) {
  auto decoder = std::make_shared<GatedDecoder>();
  PaintRequests paints;
  auto pipeline = std::make_shared<FramePipeline>(decoder, paints.callback());
  auto source = std::make_shared<AckRecorder>();
  const FrameCallback receive = frame_receiver(pipeline, source);

  // Acknowledged at once, before any of them is decoded.
  receive(frame(5));
  receive(frame(6));
  receive(frame(-3));
  EXPECT_EQ(source->acks, (std::vector<std::int64_t>{5, 6, -3}));
  EXPECT_EQ(pipeline->counts().received, 3u);

  // A pane that is gone still lets the browser go on.
  decoder->open();
  pipeline.reset();
  receive(frame(8));
  EXPECT_EQ(source->acks.back(), 8);

  // A source that is gone is not acknowledged to, and nothing breaks.
  std::weak_ptr<AckRecorder> weak = source;
  source.reset();
  receive(frame(9));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tavolen::app::panes
