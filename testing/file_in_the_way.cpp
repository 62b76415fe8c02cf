/*
 * Occupies a path with a one-byte file and reports how making a directory there fails.
 */
#include "testing/file_in_the_way.h"

#include "testing/whole_file.h"

namespace tavolen::testing {

std::error_code put_file_in_the_way(const std::filesystem::path& path) {
  write_file(path, "x");
  std::error_code refused;
  // The overload with an error code reports the refusal without throwing.
  std::filesystem::create_directories(path, refused);
  return refused;
}

}  // namespace tavolen::testing
