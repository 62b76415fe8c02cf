#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavolen::core::storage {

// The tool cache's key for a call: SipHash-1-3 with a zero key over the
// tool's name and each (name, value) pair, every text followed by the byte
// 0xFF (which never occurs in UTF-8, so different splits of the same
// characters cannot collide), as 16 lower-case hexadecimal digits.
std::string cache_key(std::string_view tool,
                      const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tavolen::core::storage
