#include "core/vault/atomic_file.h"

#include "base/file.h"

namespace tavolen::core::vault {

// New vault files get mode 0666, narrowed by the process umask as for any
// file the user creates.
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  return base::replace_file(target, bytes, 0666);
}

std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  return base::create_file_if_absent(target, bytes, 0666);
}

}  // namespace tavolen::core::vault
