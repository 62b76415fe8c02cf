/*
 * Turns text into fixed-length vectors by hashing, and packs such vectors into bytes. Encoding
 * lower-cases and splits the text, adds a signed unit for each word and each adjacent pair, then
 * scales the sum. Bucket and sign both come from one FNV-1a hash, so changing the hash or the
 * splitting makes new vectors incomparable with earlier ones.
 */
#include "core/embeddings/embedder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/unicode_words.h"

namespace tavolen::core::embeddings {

std::vector<std::vector<float>> Embedder::encode_batch(
    const std::vector<std::string>& texts) const {
  std::vector<std::vector<float>> vectors;
  vectors.reserve(texts.size());
  for (const auto& text : texts) vectors.push_back(encode(text));
  return vectors;
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    // Without the unsigned cast, a signed char of 0x80 or above would sign-extend and flip the
    // hash's upper bits too.
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace {

void add_feature(std::vector<float>& vector, std::string_view feature) {
  const std::uint64_t hash = fnv1a_64(feature);
  const bool negative = (hash >> 32) & 1;
  // Features that share a bucket add up or cancel, depending on their signs.
  vector[hash % kEmbeddingDimensions] += negative ? -1.0f : 1.0f;
}

}  // namespace

std::vector<float> StubEmbedder::encode(std::string_view text) const {
  std::vector<float> vector(kEmbeddingDimensions, 0.0f);
  const auto tokens = runtime::split_words(runtime::to_lower_unicode(text));
  for (const auto& token : tokens) add_feature(vector, token);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    add_feature(vector, tokens[i - 1] + " " + tokens[i]);
  }
  float sum = 0.0f;
  for (const float element : vector) sum += element * element;
  // With no words, or with features that cancel out entirely, the norm is zero and dividing would
  // give NaN.
  if (sum > 0.0f) {
    const float norm = std::sqrt(sum);
    for (float& element : vector) element /= norm;
  }
  return vector;
}

std::shared_ptr<const Embedder> shared_embedder() {
  static const std::shared_ptr<const Embedder> instance = std::make_shared<StubEmbedder>();
  return instance;
}

std::vector<std::uint8_t> f32_to_blob(const std::vector<float>& vector) {
  std::vector<std::uint8_t> blob;
  blob.reserve(vector.size() * 4);
  for (const float element : vector) {
    const auto bits = std::bit_cast<std::uint32_t>(element);
    // Shifting takes the low byte first whatever the host's byte order: 1.0f is 0x3F800000 and
    // becomes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) {
      blob.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  return blob;
}

}  // namespace tavolen::core::embeddings
