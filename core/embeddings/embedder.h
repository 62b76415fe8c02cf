#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen::core::embeddings {

// Every vector stored with the database has this many elements.
inline constexpr std::size_t kEmbeddingDimensions = 384;

// Turns text into an embedding vector. Shared through a reference-counted
// handle and usable from any thread.
class Embedder {
 public:
  virtual ~Embedder() = default;
  virtual std::vector<float> encode(std::string_view text) const = 0;
  // One vector per text, in input order.
  virtual std::vector<std::vector<float>> encode_batch(const std::vector<std::string>& texts) const;
};

// A model-free embedder: feature hashing of the lower-cased words and of the
// pairs of adjacent words into 384 signed buckets, scaled to unit length.
// Deterministic; a text without words gives the zero vector.
class StubEmbedder final : public Embedder {
 public:
  std::vector<float> encode(std::string_view text) const override;
};

// The process-wide embedder, created on first use.
std::shared_ptr<const Embedder> shared_embedder();

// The vector as sqlite-vec's float32 blob: each element's IEEE-754 single
// bytes, little-endian, concatenated without header.
std::vector<std::uint8_t> f32_to_blob(const std::vector<float>& vector);

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

}  // namespace tavolen::core::embeddings
