/*
 * Drives a parser and a mapper together: each chunk goes to the parser, each whole event it yields
 * goes to the mapper, and finished_ closes every entry point once set.
 */
#include "core/model_client/model_stream_decoder.h"

namespace tavolen::core::model_client {

void ModelStreamDecoder::feed(std::string_view bytes, std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  parser_.feed(bytes);
  while (!finished_) {
    auto next = parser_.next();
    if (!next) return;
    if (!next->has_value()) {
      fail(next->error(), out);
      return;
    }
    mapper_->on_event(**next, out);
    // Checked after each event, so events behind the closing one in the same chunk are not read.
    finished_ = mapper_->finished();
  }
}

void ModelStreamDecoder::end_of_body(std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  // On a parser error the mapper's on_body_end is skipped.
  if (auto error = parser_.end()) return fail(*error, out);
  mapper_->on_body_end(out);
  finished_ = true;
}

void ModelStreamDecoder::transport_error(std::string_view text, std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  fail({SseError::Kind::Transport, std::string(text)}, out);
}

void ModelStreamDecoder::fail(const SseError& error, std::vector<ModelStreamItem>& out) {
  out.push_back(std::unexpected(ModelError::http(error.to_string())));
  finished_ = true;
}

}  // namespace tavolen::core::model_client
