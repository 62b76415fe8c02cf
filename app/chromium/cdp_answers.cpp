/*
 * Turns DevTools protocol messages into the answers browser commands give. A raw message first
 * becomes a CdpResponse through response_of; eval_answer or screenshot_answer then reads that
 * response, and both pass a failed one through cdp_error. Fields are checked for presence and type
 * before use, so an unexpected shape ends in null, a default or an error rather than a JSON
 * exception.
 */
#include "app/chromium/cdp_answers.h"

#include <openssl/evp.h>

#include <array>

namespace tavolen::app::chromium {

using nlohmann::json;

// "result" wins if both keys are present. A message with neither counts as a failure with a null
// payload, for which cdp_error_message supplies its general text.
CdpResponse response_of(const json& message) {
  if (message.is_object()) {
    if (const auto result = message.find("result"); result != message.end()) {
      return {true, *result};
    }
    if (const auto error = message.find("error"); error != message.end()) {
      return {false, *error};
    }
  }
  return {false, nullptr};
}

std::string cdp_error_message(const json& error) {
  if (error.is_object()) {
    const auto text = error.find("message");
    if (text != error.end() && text->is_string()) return text->get<std::string>();
  }
  return "chromium: DevTools method failed";
}

// 32 base64 characters decode to 24 bytes, just enough for a PNG's 8-byte signature, the IHDR
// chunk's length and type, and the width at byte 16 and height at 20. Shorter or undecodable input
// gives an empty PngSize.
PngSize png_size_of_base64(std::string_view base64) {
  if (base64.size() < 32) return {};
  std::array<unsigned char, 24> header{};
  const int decoded =
      EVP_DecodeBlock(header.data(), reinterpret_cast<const unsigned char*>(base64.data()), 32);
  if (decoded != 24) return {};
  // Big-endian, so 00 00 05 00 gives 1280. Widening to 64 bits first keeps a high top byte from
  // overflowing the shift.
  const auto be32 = [&](std::size_t at) {
    return (std::int64_t{header[at]} << 24) | (std::int64_t{header[at + 1]} << 16) |
           (std::int64_t{header[at + 2]} << 8) | std::int64_t{header[at + 3]};
  };
  return {be32(16), be32(20)};
}

base::Error cdp_error(const json& error) {
  return base::Error::with_text(base::Error::Kind::Rpc, cdp_error_message(error));
}

namespace {

std::unexpected<base::Error> answer_failure(std::string text) {
  return std::unexpected(base::Error::with_text(base::Error::Kind::Rpc, std::move(text)));
}

}  // namespace

browser::CommandAnswer eval_answer(const CdpResponse& response) {
  if (!response.success) return std::unexpected(cdp_error(response.result));
  const json& result = response.result;
  if (!result.is_object()) return json(nullptr);
  // Must precede the look at "result", which DevTools also fills in when a script throws. The
  // exception's description is preferred, then the general text.
  if (const auto details = result.find("exceptionDetails"); details != result.end()) {
    if (details->is_object()) {
      const auto exception = details->find("exception");
      if (exception != details->end() && exception->is_object()) {
        const auto description = exception->find("description");
        if (description != exception->end() && description->is_string()) {
          return answer_failure(description->get<std::string>());
        }
      }
      const auto text = details->find("text");
      if (text != details->end() && text->is_string()) {
        return answer_failure(text->get<std::string>());
      }
    }
    return answer_failure("chromium: uncaught exception");
  }
  const auto remote = result.find("result");
  if (remote == result.end() || !remote->is_object()) return json(nullptr);
  const auto value = remote->find("value");
  // A script that yields undefined has no "value"; the caller gets null, not an error.
  if (value == remote->end()) return json(nullptr);
  return *value;
}

browser::CommandAnswer screenshot_answer(const CdpResponse& response) {
  if (!response.success) return std::unexpected(cdp_error(response.result));
  const json& result = response.result;
  const json::const_iterator data = result.is_object() ? result.find("data") : result.end();
  if (!result.is_object() || data == result.end() || !data->is_string()) {
    return answer_failure("chromium: screenshot result had no data");
  }
  // A reference avoids one more copy of a possibly large image.
  const auto& text = data->get_ref<const std::string&>();
  const auto size = png_size_of_base64(text);
  return json{{"_image", {{"media_type", "image/png"}, {"data", text}}},
              {"text", "[screenshot of the current page, " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + "px]"},
              {"width", size.width},
              {"height", size.height}};
}

}  // namespace tavolen::app::chromium
