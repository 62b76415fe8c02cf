/*
 * Checks the limit on a response's text at two levels: first the counter alone, with small byte
 * counts, then the counter inside the Anthropic, OpenAI and Gemini mappers. For the mappers, a
 * table pairs a mapper factory with a generator of events, and one loop feeds them through a
 * ModelStreamDecoder until it reports the stream finished. The collected items must then end in
 * the budget's error, and the text they carry, summed by text_of, must stay within the limit.
 */
#include "core/model_client/response_text_budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "core/model_client/anthropic/anthropic_event_stream.h"
#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/model_stream_decoder.h"
#include "core/model_client/openai/openai_event_stream.h"
#include "testing/fake_provider_server.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// Small, so that a few events pass it. The expected error text further down spells out 1000 and
// must change with it.
constexpr std::size_t kBound = 1000;

TEST(ResponseTextBudget, RefusesFromTheByteBeyondTheBoundOn) {
  ResponseTextBudget budget(10);
  EXPECT_TRUE(budget.take(4));
  // 4 + 6 = 10 equals the limit and is still accepted: the bound is inclusive.
  EXPECT_TRUE(budget.take(6));
  EXPECT_TRUE(budget.take(0));
  EXPECT_FALSE(budget.take(1));
  // The refusal left taken_ at 11, one past the limit, and adding zero keeps it there.
  EXPECT_FALSE(budget.take(0)) << "once refused, always refused";
  ResponseTextBudget huge(10);
  // The count is compared with the room left, 10 - 0, before any addition, so taken_ becomes 11
  // instead of a sum.
  EXPECT_FALSE(huge.take(static_cast<std::size_t>(-1))) << "no wrap-around";
  EXPECT_EQ(budget.exceeded().to_string(),
            "http error: Parse error: response text longer than 10 bytes");
}

// The text an item carries to those who gather the response.
std::size_t text_of(const ModelStreamItem& item) {
  // An error item has no event to visit, so the closing error adds nothing to the sum.
  if (!item) return 0;
  return std::visit(
      [](const auto& event) -> std::size_t {
        using Event = std::decay_t<decltype(event)>;
        // Picks out events by their having a `text` member; one that keeps its text under another
        // name falls through to zero.
        if constexpr (requires { event.text; }) {
          return event.text.size();
        } else if constexpr (std::is_same_v<Event, event::ToolUseStart>) {
          return event.id.size() + event.name.size();
        } else {
          return 0;
        }
      },
      *item);
}

// Holds a factory rather than a mapper because the decoder takes ownership of the one it is given.
struct EndlessCase {
  const char* name;
  std::function<std::unique_ptr<EventMapper>()> mapper;
  std::function<std::string(std::size_t)> event;  // the n-th event of the stream
};

// A peer that streams on without end, in each way a stream gathers text: the
// stream ends with the budget's error once the response's text passes the
// bound, having handed on no more than the bound.
TEST(ResponseTextBudget, EndsEveryProvidersEndlessStream) {
  // Ten pieces come to exactly kBound; one more passes it.
  const std::string piece(100, 'x');
  using testing::sse_event;
  auto anthropic = [] {
    return std::make_unique<AnthropicEventStream>(200, ResponseTextBudget(kBound));
  };
  auto openai = [] { return std::make_unique<OpenAiEventStream>(ResponseTextBudget(kBound)); };
  auto gemini = [] {
    return std::make_unique<GeminiEventStream>(GeminiEventStream::Reading::QuickFirst,
                                               ResponseTextBudget(kBound));
  };
  auto delta = [](const json& inner, std::size_t index = 0) {
    return sse_event("content_block_delta",
                     {{"type", "content_block_delta"}, {"index", index}, {"delta", inner}});
  };
  const EndlessCase cases[] = {
      {"anthropic text", anthropic,
       [&](std::size_t) {
         return delta({{"type", "text_delta"}, {"text", piece}});
       }},
      {"anthropic signature pieces, held and never streamed", anthropic,
       [&](std::size_t) {
         return delta({{"type", "signature_delta"}, {"signature", piece}});
       }},
      {"anthropic empty thinking of ever new blocks", anthropic,
       [&](std::size_t n) {
         // Empty text adds no bytes, so only a charge per block can end this stream: at
         // kPendingPartBytes each, 15 blocks make 960 and the 16th makes 1024.
         return delta({{"type", "thinking_delta"}, {"thinking", ""}}, n);
       }},
      {"anthropic tool calls never finished", anthropic,
       [&](std::size_t n) {
         return sse_event("content_block_start",
                          {{"type", "content_block_start"},
                           {"index", n},
                           {"content_block", {{"type", "tool_use"}, {"id", ""}, {"name", ""}}}});
       }},
      {"anthropic tool input", anthropic,
       [&](std::size_t n) {
         // The first event opens block 0, the index to which the later input pieces default.
         if (n == 0) {
           return sse_event(
               "content_block_start",
               {{"type", "content_block_start"},
                {"index", 0},
                {"content_block", {{"type", "tool_use"}, {"id", "t"}, {"name", "f"}}}});
         }
         return delta({{"type", "input_json_delta"}, {"partial_json", piece}});
       }},
      {"openai text", openai,
       [&](std::size_t) {
         return sse_event("", {{"type", "response.output_text.delta"}, {"delta", piece}});
       }},
      {"openai reasoning", openai,
       [&](std::size_t) {
         return sse_event("", {{"type", "response.reasoning_text.delta"}, {"delta", piece}});
       }},
      {"openai calls never finished", openai,
       [&](std::size_t n) {
         return sse_event("", {{"type", "response.output_item.added"},
                               {"item", {{"type", "function_call"}, {"id", std::to_string(n)}}}});
       }},
      {"openai arguments", openai,
       [&](std::size_t) {
         return sse_event("", {{"type", "response.function_call_arguments.delta"},
                               {"item_id", "i"},
                               {"delta", piece}});
       }},
      {"gemini text parts", gemini,
       [&](std::size_t) {
         // A braced list of key and value pairs becomes a JSON object; the extra braces wrap it in
         // a one-element array.
         return sse_event("", {{"candidates", {{{"content", {{"parts", {{{"text", piece}}}}}}}}}});
       }},
      {"gemini function calls", gemini,
       [&](std::size_t) {
         return sse_event(
             "", {{"candidates",
                   {{{"content",
                      {{"parts",
                        {{{"functionCall", {{"name", "f"}, {"args", {{"p", piece}}}}}}}}}}}}}});
       }},
  };
  for (const auto& c : cases) {
    ModelStreamDecoder decoder(c.mapper());
    std::vector<ModelStreamItem> items;
    std::size_t n = 0;
    // The cap of 10000 events turns a mapper that never stops into a failed assertion instead of a
    // hang.
    for (; n < 10 * kBound && !decoder.finished(); ++n) decoder.feed(c.event(n), items);
    ASSERT_TRUE(decoder.finished()) << c.name << ": the stream went on";
    ASSERT_FALSE(items.empty()) << c.name;
    EXPECT_EQ(items.back(), ModelStreamItem(std::unexpected(ModelError::http(
                                "Parse error: response text longer than 1000 bytes"))))
        << c.name;
    std::size_t handed_on = 0;
    for (const auto& item : items) handed_on += text_of(item);
    // Less is allowed, since text that is held counts without being handed on.
    EXPECT_LE(handed_on, kBound) << c.name;
  }
}

}  // namespace
}  // namespace tavolen::core::model_client
