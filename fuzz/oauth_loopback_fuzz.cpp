// fuzz-library: tavolen_app_import
// What a browser (or anything else on this computer) sends to the sign-in's
// loopback listener, through the redirect request reader: it never crashes,
// never accepts a required file pick without files, and reads back a code
// and picked files exactly as they were percent-encoded into a request line.
// The query codec round-trips any text; decoding hands out text, so bytes
// that are not UTF-8 come back as their lossy reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/oauth_loopback.h"
#include "base/utf8.h"

namespace {

using namespace tavolen::app::import;

constexpr std::string_view kState = "S1x";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (const auto* provider : {&kGoogleOAuth, &kNotionOAuth}) {
    for (const bool required : {false, true}) {
      const auto read = read_redirect_request(bytes, *provider, kState, required);
      if (read && required && provider->reads_picked_files && read->picked_file_ids.empty()) {
        std::abort();
      }
    }
  }

  const std::string encoded = percent_encode(bytes);
  if (encoded.find_first_of("&=?# \r\n") != std::string::npos) std::abort();
  const std::string text = tavolen::base::to_lossy_utf8(bytes);
  if (percent_decode_component(encoded) != text) std::abort();

  const std::string request = "GET /?code=" + encoded + "&state=" + std::string(kState) +
                              "&picked_file_ids=a%2Cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto redirect = read_redirect_request(request, kGoogleOAuth, kState, true);
  if (!redirect || redirect->code != text) std::abort();
  if (redirect->picked_file_ids != std::vector<std::string>{"a", "b"}) std::abort();
  return 0;
}
