/*
 * Exercises the stream's two ways of reading, awaited and immediate, on canned items and on a
 * hand-fed channel. Both tests queue an item behind an error to show that the error ends the
 * stream whatever is still waiting. The transfer is default-constructed, so the items come from
 * the channel alone.
 */
#include "core/model_client/model_event_stream.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace tavolen::core::model_client {
namespace {

TEST(ModelEventStream, YieldsGivenItemsThenEndsForGood) {
  runtime::Runtime runtime(1);
  auto stream = ModelEventStream::from_items({event::TextDelta{"a"},
                                              std::unexpected(ModelError::api(500, "boom")),
                                              event::TextDelta{"never"}});

  // There is no upper bound while the stream is open, even though all three items are already
  // queued.
  EXPECT_FALSE(stream.size_hint().upper.has_value());
  EXPECT_EQ(runtime.block_on(stream.poll_next()),
            std::optional<ModelStreamItem>(event::TextDelta{"a"}));
  EXPECT_EQ(runtime.block_on(stream.poll_next()),
            std::optional<ModelStreamItem>(std::unexpected(ModelError::api(500, "boom"))));
  EXPECT_FALSE(runtime.block_on(stream.poll_next()).has_value()) << "an error is the last item";
  EXPECT_FALSE(runtime.block_on(stream.poll_next()).has_value());
  EXPECT_EQ(stream.size_hint().lower, 0u);
  EXPECT_EQ(stream.size_hint().upper, std::optional<std::size_t>(0));
}

TEST(ModelEventStream, ReadyItemsAreTakenWithoutWaitingUntilTheQueueIsEmpty) {
  runtime::Runtime runtime(1);
  // Room for 8 messages; at most three are queued at a time, so the sends below fit.
  auto [sender, receiver] = runtime::channel<detail::TransferMessage>(runtime::Executor{}, 8);
  ModelEventStream stream(std::move(receiver), http::HttpTransfer());
  // The sender is still alive, so an empty queue means nothing yet rather than the end.
  EXPECT_FALSE(stream.ready_item()) << "nothing has arrived";

  for (detail::TransferMessage message :
       {detail::TransferMessage(detail::StreamOpened{}),
        detail::TransferMessage(ModelStreamItem(event::TextDelta{"a"})),
        detail::TransferMessage(ModelStreamItem(event::TextDelta{"b"}))}) {
    ASSERT_TRUE(sender.try_send(message));
  }
  // One call must pass over the marker and return the item behind it.
  EXPECT_EQ(stream.ready_item(), std::optional<ModelStreamItem>(event::TextDelta{"a"}))
      << "the opening marker is no item";
  EXPECT_EQ(stream.ready_item(), std::optional<ModelStreamItem>(event::TextDelta{"b"}));
  // This empty read must not mark the stream as ended, or the item sent next would never be
  // delivered.
  EXPECT_FALSE(stream.ready_item()) << "drained, yet the stream goes on";

  detail::TransferMessage later(ModelStreamItem(event::TextDelta{"c"}));
  ASSERT_TRUE(sender.try_send(later));
  EXPECT_EQ(runtime.block_on(stream.poll_next()),
            std::optional<ModelStreamItem>(event::TextDelta{"c"}));

  for (detail::TransferMessage message :
       {detail::TransferMessage(ModelStreamItem(std::unexpected(ModelError::http("cut")))),
        detail::TransferMessage(ModelStreamItem(event::TextDelta{"never"}))}) {
    ASSERT_TRUE(sender.try_send(message));
  }
  EXPECT_EQ(stream.ready_item(),
            std::optional<ModelStreamItem>(std::unexpected(ModelError::http("cut"))));
  EXPECT_FALSE(stream.ready_item()) << "an error is the last item";
  // ready_item has set ended_, so poll_next returns nullopt without reading the channel; without
  // that flag it would hand out the item still queued behind the error.
  EXPECT_FALSE(runtime.block_on(stream.poll_next()).has_value());
}

}  // namespace
}  // namespace tavolen::core::model_client
