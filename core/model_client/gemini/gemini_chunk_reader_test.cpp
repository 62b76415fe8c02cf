/*
 * Shows which chunks the quick reader takes, what it reads from them and which it refuses by
 * returning null. Each read puts its data in a padded buffer first, since the reader may look past
 * the end of the data. A test keeps one reader and one buffer for all its reads, so state left
 * over from one chunk would show in the next. The chunk returned is checked before the next read,
 * because its views last only until then.
 */
#include "core/model_client/gemini/gemini_chunk_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/model_client/padded_buffer.h"

namespace tavolen::core::model_client {
namespace {

// The data in a buffer with the padding the reader may read ahead into.
const GeminiChunk* read_chunk(GeminiChunkReader& reader, PaddedBuffer& buffer,
                              std::string_view data) {
  // The buffer serves many reads: without the clear, the new data would follow the old and the
  // view would hold two values, which the reader declines.
  buffer.clear();
  buffer.append(data);
  return reader.read_padded(buffer.view());
}

TEST(GeminiChunkReader, TakesAnOrdinaryChunkWhole) {
  GeminiChunkReader reader;
  PaddedBuffer buffer;
  // The first candidate has three parts but only two come out, as the one with just a
  // thoughtSignature has no text. The second candidate's text is passed over, and so is the total
  // count.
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
  // The raw literal above holds the JSON escape, which the reader must decode; this is an ordinary
  // literal, in which the compiler makes the character itself.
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
  // Some of these are good JSON that is left to the full reader, others are no JSON at all; both
  // give null here. 18446744073709551615 fits in 64 bits and is declined all the same: it has
  // twenty digits, while a test below takes nineteen nines.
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
      R"({"v":"\ud83d\ude00"})",
      R"({"v":"\ude00"})",
      R"({"v":12345678901234567890})",
      R"({"v":1e100})",
      R"({"usageMetadata":{"promptTokenCount":18446744073709551615}})",
      R"({"v":"\u00e"})",
      R"({"v":"a)",
      "{\"v\":\"a\x1f\"}",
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

// What the quick reader must take (or every ordinary chunk would go the
// slow way), with the text and counts it reads from each.
TEST(GeminiChunkReader, TakesWhatEveryReaderReadsAlike) {
  struct Case {
    std::string data;
    std::string text;
    // Empty when the chunk brings no count, which is not the same as a count of 0.
    std::optional<std::uint64_t> prompt_tokens;
  };
  // The rows differ in form: escapes, upper-case hex digits, raw UTF-8, white space, and usage
  // ahead of the candidates. \x7f may stand raw in a string, since JSON refuses only control
  // characters below 0x20.
  const Case cases[] = {
      {R"({"candidates":[{"content":{"parts":[{"text":"a\"b\\c\/d\b\f\n\r\te"}]}}]})",
       "a\"b\\c/d\b\f\n\r\te", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":"\u00e9\u65E5\u0041\uffff"}]}}]})",
       "\u00e9\u65e5A\uffff", std::nullopt},
      {"{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"caf\u00e9 \x7f\"}]}}]}",
       "caf\u00e9 \x7f", std::nullopt},
      {" \t{ \"candidates\" : [ { \"content\" : { \"parts\" : [ { \"text\" : \"\" } ] } } ] ,"
       "\r\n\"usageMetadata\" : { \"promptTokenCount\" : 0 } } \n",
       "", 0},
      {R"({"usageMetadata":{"promptTokenCount":9999999999999999999},"candidates":[{"content":)"
       R"({"parts":[{"text":"x"}]},"v":[-0.5e-3,1E+05,0,-0,1.25,true,false,null,{},[],"",)"
       R"({"":[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]}]}]})",
       "x", 9999999999999999999u},
  };
  GeminiChunkReader reader;
  PaddedBuffer buffer;
  for (const Case& c : cases) {
    const GeminiChunk* chunk = read_chunk(reader, buffer, c.data);
    // Stops at a declined chunk, since the lines below read through the pointer.
    ASSERT_NE(chunk, nullptr) << c.data;
    ASSERT_EQ(chunk->parts.size(), 1u) << c.data;
    EXPECT_EQ(chunk->parts[0].text, c.text) << c.data;
    EXPECT_EQ(chunk->prompt_tokens, c.prompt_tokens) << c.data;
  }
}

// A finish reason with escapes is read unescaped, and the views of two
// unescaped texts of one chunk stay apart.
TEST(GeminiChunkReader, UnescapesEachTextApart) {
  GeminiChunkReader reader;
  PaddedBuffer buffer;
  const GeminiChunk* chunk = read_chunk(
      reader, buffer,
      R"({"candidates":[{"content":{"parts":[{"text":"1\n"},{"text":"2\t","thought":true}]},)"
      R"("finishReason":"ST\u004fP"}]})");
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->parts.size(), 2u);
  EXPECT_EQ(chunk->parts[0].text, "1\n");
  EXPECT_EQ(chunk->parts[1].text, "2\t");
  EXPECT_TRUE(chunk->parts[1].thought);
  EXPECT_EQ(chunk->finish_reason, "STOP");
}

}  // namespace
}  // namespace tavolen::core::model_client
