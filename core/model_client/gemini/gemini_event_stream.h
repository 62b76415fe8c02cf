#pragma once

#include <cstdint>
#include <string_view>

#include "core/model_client/event_json.h"
#include "core/model_client/event_mapper.h"
#include "core/model_client/gemini/gemini_chunk_reader.h"
#include "core/model_client/response_text_budget.h"

namespace tavolen::core::model_client {

// Maps a Gemini stream, whose events each carry a partial response object,
// to model stream items. Gemini gives tool calls no id: each gets its name,
// "-" and its number within the response. The stream finishes with the first
// candidate's finish reason (usage, then stop) or a blocked prompt (an Api
// error of status 400); a body that ends before either ends in StreamEnded.
class GeminiEventStream : public EventMapper {
 public:
  // How chunks are read: the quick reader first, the full one for what it
  // declines; or every chunk by the full reader, the reference that the
  // quick reading must match item for item.
  enum class Reading { QuickFirst, FullOnly };

  explicit GeminiEventStream(Reading reading = Reading::QuickFirst,
                             ResponseTextBudget budget = ResponseTextBudget())
      : reading_(reading), budget_(budget) {}

  void on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) override;
  void on_body_end(std::vector<ModelStreamItem>& out) override;
  bool finished() const override { return finished_; }

 private:
  // The parts of the first candidate's content.
  void parts(const EventValue& content, std::vector<ModelStreamItem>& out);
  void function_call(const EventValue& call, std::vector<ModelStreamItem>& out);
  // Takes the chunk's "usageMetadata".
  void usage(const EventValue& metadata);
  // Takes a usage object's counts, those that are non-negative integers.
  void take_counts(std::optional<std::uint64_t> prompt, std::optional<std::uint64_t> candidates,
                   std::optional<std::uint64_t> thoughts, std::optional<std::uint64_t> cached);
  // Ends the stream with the usage and the finish reason's stop.
  void finish(std::string_view reason, std::vector<ModelStreamItem>& out);
  // Maps a chunk of the ordinary shape that the quick reader took.
  void ordinary_chunk(const GeminiChunk& chunk, std::vector<ModelStreamItem>& out);
  // One text part's delta, counted against the budget.
  void text_part(std::string_view text, bool thought, std::vector<ModelStreamItem>& out);
  // Counts text the response carries; false (and the stream ended with the
  // budget's error) once it is too much.
  bool take(std::size_t bytes, std::vector<ModelStreamItem>& out);

  Reading reading_;
  ResponseTextBudget budget_;
  Usage usage_;
  bool saw_function_call_ = false;
  std::uint64_t call_counter_ = 0;
  // Most chunks are read by the quick reader; those it declines by the full one.
  GeminiChunkReader quick_reader_;
  EventJsonReader reader_;
  bool finished_ = false;
};

// MAX_TOKENS wins over a function call, which wins over STOP.
StopReason map_finish_reason(std::string_view reason, bool saw_function_call);

}  // namespace tavolen::core::model_client
