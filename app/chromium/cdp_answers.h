#pragma once

// The answers of the two DevTools calls that answer a command: a script's
// value ("Runtime.evaluate") and a screenshot ("Page.captureScreenshot"),
// made from Chromium's response. Pure, so each text is checked by table.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/browser/browser_engine.h"
#include "base/error.h"

namespace tavolen::app::chromium {

// One DevTools response: success with its "result" object, or failure with
// its "error" object.
struct CdpResponse {
  bool success = false;
  nlohmann::json result;  // the result, or the error object
};

// The response carried by a message {"id", "result"} or {"id", "error"}.
CdpResponse response_of(const nlohmann::json& message);

// The error object's "message" when it is a string, else
// "chromium: DevTools method failed".
std::string cdp_error_message(const nlohmann::json& error);
// The same message as the error of a failed call (Rpc).
base::Error cdp_error(const nlohmann::json& error);

struct PngSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Width and height from the header of a Base64 PNG without decoding the
// image: the first 32 characters give 24 bytes, of which bytes 16 to 23 are
// the two big-endian sizes. Fewer characters or bad Base64: 0 by 0.
PngSize png_size_of_base64(std::string_view base64);

// The answer to "Runtime.evaluate" {returnByValue, awaitPromise}: the value
// (null when the page gave none), or the exception's description, its text,
// or "chromium: uncaught exception" (Rpc, as every failure here).
browser::CommandAnswer eval_answer(const CdpResponse& response);

// The answer to "Page.captureScreenshot" {"format": "png"}: the image with
// its size and the text the model reads.
browser::CommandAnswer screenshot_answer(const CdpResponse& response);

}  // namespace tavolen::app::chromium
