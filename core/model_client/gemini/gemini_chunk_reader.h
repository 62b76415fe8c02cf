#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavolen::core::model_client {

// What the Gemini mapping takes from an ordinary chunk: the text parts of the
// first candidate, its finish reason and the usage counts. The views point
// into the reader's buffers and stay valid until its next read.
struct GeminiChunk {
  struct Part {
    std::string_view text;
    bool thought = false;
  };
  std::vector<Part> parts;
  std::optional<std::string_view> finish_reason;
  bool has_usage = false;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> candidates_tokens;
  std::optional<std::uint64_t> thoughts_tokens;
  std::optional<std::uint64_t> cached_tokens;
};

// The quick read of a Gemini chunk: one pass over the data, byte by byte,
// into a GeminiChunk, without building the value first. It takes only chunks
// of the ordinary shape (text parts, usage counts, a finish reason, other
// members of any well-formed value) and declines every other chunk: a
// function call, a prompt feedback, a member of an unexpected kind, a name
// given twice, an escaped name, a surrogate escape, deep nesting, a long
// number, and any text that is not exactly one JSON value. A declined chunk
// is read again by the full reader, so the mapping of unusual and malformed
// chunks is the full reader's, whatever this one would have made of them.
// Every part of an accepted chunk has been checked as the full reader checks
// it, but for its UTF-8: the data must be valid UTF-8 already, as all the
// data of the event-stream reader's events is.
class GeminiChunkReader {
 public:
  GeminiChunkReader();
  ~GeminiChunkReader();
  GeminiChunkReader(GeminiChunkReader&&) noexcept;
  GeminiChunkReader& operator=(GeminiChunkReader&&) noexcept;

  // The chunk, or nothing when declined. `data` must be valid UTF-8, and at
  // least PaddedBuffer::kPadding readable bytes must follow it.
  const GeminiChunk* read_padded(std::string_view data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavolen::core::model_client
