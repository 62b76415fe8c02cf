/*
 * Pins down the exact numbers the hashing embedder and the blob packing produce, not just their
 * general shape. The local encode helper runs a fresh StubEmbedder for each text, so equal results
 * also show that encoding keeps no state between calls. Expected buckets and signs are written as
 * constants, so a change to the hash, the bucket count or the word splitting shows up here.
 */
#include "core/embeddings/embedder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavolen::core::embeddings {
namespace {

std::vector<float> encode(std::string_view text) { return StubEmbedder().encode(text); }

int non_zero(const std::vector<float>& vector) {
  int count = 0;
  for (const float element : vector) count += element != 0.0f;
  return count;
}

TEST(StubEmbedder, CaseAndPunctuationBetweenWordsDoNotMatter) {
  EXPECT_EQ(encode("Budget Q3, plan!"), encode("  budget...q3   PLAN"));
  EXPECT_EQ(encode("ÉCOLE"), encode("école"));
  // Both texts add the same two single words; only the pair feature, "budget plan" against "plan
  // budget", tells them apart.
  EXPECT_NE(encode("budget plan"), encode("plan budget"));  // pairs keep the order
}

TEST(StubEmbedder, NoWordsGiveZerosAndOneWordOneSignedUnit) {
  for (const char* text : {"", "...!?", "- _ -"}) {
    EXPECT_EQ(encode(text), std::vector<float>(kEmbeddingDimensions, 0.0f)) << text;
  }
  for (const char* text : {"hello", "tea", "x", "2024"}) {
    const auto vector = encode(text);
    ASSERT_EQ(vector.size(), kEmbeddingDimensions);
    // One word forms no pair, so a single bucket holds 1 or -1 and the norm of 1 leaves it
    // unchanged.
    EXPECT_EQ(non_zero(vector), 1) << text;
    for (const float element : vector) EXPECT_TRUE(element == 0.0f || std::abs(element) == 1.0f);
  }
}

TEST(StubEmbedder, WorkedOutByHand) {
  // FNV-1a("tea") = 0x56e4c91944536249: bucket 73, bit 32 set, so -1.
  auto vector = encode("Tea");
  EXPECT_EQ(vector[73], -1.0f);
  // "a" -> bucket 268 (+), "b" -> 37 (+), "a b" -> 274 (-); scaled by 1/sqrt(3).
  vector = encode("a b");
  // Three features in three different buckets give a squared sum of 3.
  const float third = 1.0f / std::sqrt(3.0f);
  EXPECT_FLOAT_EQ(vector[268], third);
  EXPECT_FLOAT_EQ(vector[37], third);
  EXPECT_FLOAT_EQ(vector[274], -third);
  EXPECT_EQ(non_zero(vector), 3);
}

TEST(F32ToBlob, LittleEndianSinglePrecision) {
  const auto blob = f32_to_blob(encode("hello"));  // bucket 267, +1
  ASSERT_EQ(blob.size(), 1536u);
  std::vector<std::uint8_t> expected(1536, 0);
  // Element 267 starts at byte 1068. The bytes of 1.0f, 0x3F800000, are 00 00 80 3F, so only bytes
  // 1070 and 1071 are non-zero.
  expected[267 * 4 + 2] = 0x80;
  expected[267 * 4 + 3] = 0x3f;
  EXPECT_EQ(blob, expected);
  EXPECT_EQ(f32_to_blob({-2.5f}), (std::vector<std::uint8_t>{0x00, 0x00, 0x20, 0xc0}));
}

TEST(Embedder, BatchKeepsOrderAndSharedInstanceIsOne) {
  const auto batch = StubEmbedder().encode_batch({"a", "b"});
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0], encode("a"));
  EXPECT_EQ(batch[1], encode("b"));
  EXPECT_EQ(shared_embedder().get(), shared_embedder().get());
}

}  // namespace
}  // namespace tavolen::core::embeddings
