#include "core/model_client/gemini/gemini_chunk_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model_client/padded_buffer.h"

namespace tavolen::core::model_client {
namespace {

// The data in a buffer with the padding the reader may read ahead into.
const GeminiChunk* read_chunk(GeminiChunkReader& reader, PaddedBuffer& buffer,
                              std::string_view data) {
  buffer.clear();
  buffer.append(data);
  return reader.read_padded(buffer.view());
}

TEST(GeminiChunkReader, TakesAnOrdinaryChunkWhole) {
  GeminiChunkReader reader;
  PaddedBuffer buffer;
  const GeminiChunk* chunk = read_chunk(
      reader, buffer,
      R"({"candidates":[{"content":{"parts":[{"text":"Weighing","thought":true},)"
      R"({"thoughtSignature":"c2ln"},{"text":"caf\u00e9 \"ok\""}],"role":"model"},)"
      R"("finishReason":"STOP","index":0,"safetyRatings":[{"blocked":false,"p":0.5,"x":null}]},)"
      R"({"content":{"parts":[{"text":"second"}]}}],)"
      R"("usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":5,"thoughtsTokenCount":2,)"
      R"("cachedContentTokenCount":4,"totalTokenCount":23,)"
      R"("promptTokensDetails":[{"modality":"TEXT","tokenCount":12}]},)"
      R"("modelVersion":"gemini-3.5-flash","responseId":"r1"})");
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->parts.size(), 2u);
  EXPECT_EQ(chunk->parts[0].text, "Weighing");
  EXPECT_TRUE(chunk->parts[0].thought);
  EXPECT_EQ(chunk->parts[1].text, "caf\u00e9 \"ok\"");
  EXPECT_FALSE(chunk->parts[1].thought);
  EXPECT_EQ(chunk->finish_reason, "STOP");
  EXPECT_TRUE(chunk->has_usage);
  EXPECT_EQ(chunk->prompt_tokens, 12u);
  EXPECT_EQ(chunk->candidates_tokens, 5u);
  EXPECT_EQ(chunk->thoughts_tokens, 2u);
  EXPECT_EQ(chunk->cached_tokens, 4u);

  // The next read starts afresh.
  chunk = read_chunk(reader, buffer, R"({"candidates":[{"content":{"parts":[]}}]})");
  ASSERT_NE(chunk, nullptr);
  EXPECT_TRUE(chunk->parts.empty());
  EXPECT_FALSE(chunk->finish_reason);
  EXPECT_FALSE(chunk->has_usage);
}

// Whatever the quick reader declines, the full reader maps: these are the
// chunks it must not take, since it would map them otherwise or not check
// them whole.
TEST(GeminiChunkReader, DeclinesWhatItDoesNotReadAsTheFullReaderDoes) {
  const char* const declined[] = {
      R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"f"}}]}}]})",
      R"({"promptFeedback":{"blockReason":"SAFETY"}})",
      R"({"candidates":[{"content":{"parts":[{"text":"a","text":"b"}]}}]})",
      R"({"candidates":[],"candidates":[]})",
      R"({"c\u0061ndidates":[]})",
      R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})",
      R"({"candidates":[{"content":{"parts":[{"text":"a","thought":"true"}]}}]})",
      R"({"candidates":[{"finishReason":null}]})",
      R"({"candidates":[1]})",
      R"({"candidates":{}})",
      R"({"usageMetadata":{"promptTokenCount":-1}})",
      R"({"usageMetadata":{"promptTokenCount":1.0}})",
      R"({"usageMetadata":"none"})",
      R"({"v":123456789012345678901234567890})",
      R"({"v":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
      R"({"v":tru})",
      R"({"v":"\x"})",
      R"({"v":[1 2]})",
      R"({"v":1,})",
      R"({} {})",
      R"({"v":1} x)",
      R"({"v")",
      R"([1])",
      R"(null)",
      "",
  };
  GeminiChunkReader reader;
  PaddedBuffer buffer;
  for (const char* data : declined) {
    EXPECT_EQ(read_chunk(reader, buffer, data), nullptr) << data;
  }
}

}  // namespace
}  // namespace tavolen::core::model_client
