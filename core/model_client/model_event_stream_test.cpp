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

}  // namespace
}  // namespace tavolen::core::model_client
