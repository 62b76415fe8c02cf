/*
 * Looks the method up by exact, case-sensitive match in a fixed list; a name not in it gives
 * false.
 */
#include "protocol/params_methods.h"

#include <algorithm>
#include <array>

namespace tavolen::protocol {

bool reads_absent_params_as_default(std::string_view method) {
  static constexpr std::array<std::string_view, 5> kMethods{
      "thread/start", "thread/list", "stream/entries", "agent/list", "tasks/list"};
  return std::ranges::find(kMethods, method) != kMethods.end();
}

}  // namespace tavolen::protocol
