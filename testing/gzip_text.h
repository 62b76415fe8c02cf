#pragma once

#include <string>
#include <string_view>

namespace tavolen::testing {

// The text compressed as one gzip member (what `gzip` writes for a file).
std::string gzip_text(std::string_view text);

}  // namespace tavolen::testing
