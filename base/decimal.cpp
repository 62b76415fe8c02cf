/*
 * Collects digits from the lowest up, then reverses them; testing after the first round gives zero
 * its "0".
 */
#include "base/decimal.h"

#include <algorithm>

namespace tavolen::base {

std::string to_decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace tavolen::base
