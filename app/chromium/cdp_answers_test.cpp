/*
 * Feeds hand-built DevTools responses to the answer functions and compares the JSON or the error
 * text that comes out. The images are just PNG headers made here and encoded with OpenSSL, so the
 * expected sizes are known without a real picture. In the tables an answer is checked for success
 * or failure before it is read, because it holds either a value or an error.
 */
#include "app/chromium/cdp_answers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

// The Base64 of a PNG's first bytes: signature, IHDR length and type, then
// the two sizes, and a few more bytes of the header.
std::string png_base64(std::uint32_t width, std::uint32_t height) {
  // These 16 bytes put the width at byte 16 and the height at byte 20, where png_size_of_base64
  // looks for them.
  std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                      0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (const auto value : {width, height}) {
    // Highest byte first, as PNG stores its sizes: 640 is 0x280 and becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xFF);
  }
  // Brings the total to 29 bytes, which encode to 40 characters; the first 32 then hold no
  // padding.
  bytes.insert(bytes.end(), {8, 6, 0, 0, 0});
  // EVP_EncodeBlock also writes a closing NUL after the text, which falls on the string's own
  // terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(PngSize, ReadFromTheHeader) {
  EXPECT_EQ(png_size_of_base64(png_base64(1280, 800)).width, 1280);
  EXPECT_EQ(png_size_of_base64(png_base64(1280, 800)).height, 800);
  // The largest 32-bit size must stay positive, which a signed 32-bit field could not manage.
  EXPECT_EQ(png_size_of_base64(png_base64(0xFFFFFFFF, 1)).width, 4294967295LL);
  // Fewer than 32 characters, or not Base64: 0 by 0.
  EXPECT_EQ(png_size_of_base64(png_base64(10, 10).substr(0, 31)).width, 0);
  // Long enough to pass the length limit, so it is the decoding that fails.
  EXPECT_EQ(png_size_of_base64(std::string(40, '*')).height, 0);
}

TEST(ScreenshotAnswer, ImageSizeAndText) {
  const auto data = png_base64(640, 480);
  const auto answer = screenshot_answer({true, {{"data", data}}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (json{{"_image", {{"media_type", "image/png"}, {"data", data}}},
                           {"text", "[screenshot of the current page, 640x480px]"},
                           {"width", 640},
                           {"height", 480}}));
  // An image too short to hold its sizes is still answered, with 0 by 0 in place of an error.
  const auto short_data = screenshot_answer({true, {{"data", "iVBOR"}}});
  EXPECT_EQ((*short_data)["text"], "[screenshot of the current page, 0x0px]");
  EXPECT_EQ((*short_data)["width"], 0);

  // The first two succeeded but carry no image string; the others failed, and their text falls
  // back to the fixed one when there is no message string.
  const std::vector<std::pair<CdpResponse, std::string>> failures = {
      {{true, json::object()}, "chromium: screenshot result had no data"},
      {{true, {{"data", 5}}}, "chromium: screenshot result had no data"},
      {{false, {{"code", -32000}, {"message", "Not attached"}}}, "Not attached"},
      {{false, {{"code", -32000}}}, "chromium: DevTools method failed"},
      {{false, "odd"}, "chromium: DevTools method failed"},
  };
  for (const auto& [response, error] : failures) {
    const auto failed = screenshot_answer(response);
    ASSERT_FALSE(failed.has_value()) << error;
    EXPECT_EQ(failed.error().own_text(), error);
  }
}

TEST(EvalAnswer, ValuesAndExceptions) {
  const std::vector<std::pair<json, json>> values = {
      {{{"result", {{"type", "number"}, {"value", 42}}}}, 42},
      {{{"result", {{"type", "object"}, {"value", {{"a", {1, 2}}}}}}}, {{"a", {1, 2}}}},
      // undefined: no value member.
      {{{"result", {{"type", "undefined"}}}}, nullptr},
      {json::object(), nullptr},
  };
  for (const auto& [result, value] : values) {
    const auto answer = eval_answer({true, result});
    ASSERT_TRUE(answer.has_value()) << result;
    EXPECT_EQ(*answer, value);
  }
  // A thrown exception arrives in a successful response, so exceptionDetails decides, even when it
  // is null. The description wins over the text, and a description that is not a string is passed
  // over.
  const std::vector<std::pair<CdpResponse, std::string>> errors = {
      {{true,
        {{"result", {{"type", "object"}}},
         {"exceptionDetails",
          {{"text", "Uncaught"}, {"exception", {{"description", "Error: boom\n    at <x>"}}}}}}},
       "Error: boom\n    at <x>"},
      {{true, {{"exceptionDetails", {{"text", "Uncaught (in promise)"}}}}},
       "Uncaught (in promise)"},
      {{true, {{"exceptionDetails", {{"exception", {{"description", 3}}}}}}},
       "chromium: uncaught exception"},
      {{true, {{"exceptionDetails", nullptr}}}, "chromium: uncaught exception"},
      {{false, {{"message", "Cannot find context with specified id"}}},
       "Cannot find context with specified id"},
      {{false, json::object()}, "chromium: DevTools method failed"},
  };
  for (const auto& [response, error] : errors) {
    const auto answer = eval_answer(response);
    ASSERT_FALSE(answer.has_value()) << error;
    EXPECT_EQ(answer.error().own_text(), error);
  }
}

TEST(ResponseOf, ResultOrError) {
  EXPECT_TRUE(response_of({{"id", 1}, {"result", {{"a", 1}}}}).success);
  const auto error = response_of({{"id", 1}, {"error", {{"message", "x"}}}});
  EXPECT_FALSE(error.success);
  EXPECT_EQ(error.result["message"], "x");
  // A message with neither member counts as a failure.
  EXPECT_FALSE(response_of({{"id", 1}}).success);
}

}  // namespace
}  // namespace tavolen::app::chromium
