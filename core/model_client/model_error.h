#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.h"

namespace tavolen::core::model_client {

// Why a model call failed, before streaming (the call's result) or during
// it (the stream's last item).
struct ModelError {
  enum class Kind { Http, Decode, Api, StreamEnded, Canceled };

  Kind kind = Kind::Http;
  std::uint16_t status = 0;  // Api only
  std::string message;       // Http, Decode, Api

  static ModelError http(std::string text) { return {Kind::Http, 0, std::move(text)}; }
  static ModelError decode(std::string text) { return {Kind::Decode, 0, std::move(text)}; }
  static ModelError api(std::uint16_t status, std::string message) {
    return {Kind::Api, status, std::move(message)};
  }
  static ModelError stream_ended() { return {Kind::StreamEnded, 0, {}}; }
  static ModelError canceled() { return {Kind::Canceled, 0, {}}; }

  // "http error: ...", "api error (status 429): ...", "request canceled", ...
  std::string to_string() const;

  // The system's error value: kind Canceled for a canceled request, else
  // Http; shown by the same text.
  base::Error to_error() const {
    return base::Error::with_text(
        kind == Kind::Canceled ? base::Error::Kind::Canceled : base::Error::Kind::Http,
        to_string());
  }

  friend bool operator==(const ModelError&, const ModelError&) = default;
};

}  // namespace tavolen::core::model_client
