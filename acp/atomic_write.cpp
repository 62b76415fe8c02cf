#include "acp/atomic_write.h"

#include "acp/quoted.h"
#include "base/file.h"
#include "runtime/ulid.h"

namespace tavolen::acp {

std::expected<void, base::Error> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes, bool durable) {
  if (path.empty() || !path.has_relative_path()) {
    return std::unexpected(base::Error::io(
        base::IoError{std::make_error_code(std::errc::invalid_argument),
                      "path has no parent directory: " + quoted_form(path.native())}));
  }
  const std::filesystem::path temporary =
      path.parent_path() / (std::string(kTemporaryPrefix) + runtime::new_ulid().text());
  return base::replace_file_through(temporary, path, bytes, 0666,
                                    durable ? base::Flush::kFileAndDirectory : base::Flush::kNone);
}

}  // namespace tavolen::acp
