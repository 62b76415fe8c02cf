/*
 * Creates folders through the non-throwing filesystem call and hands a failure back as a value.
 */
#include "app/import/import_folder.h"

#include <system_error>

namespace tavolen::app::import {

std::expected<void, base::Error> make_import_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories returns false for a folder that already exists, so the error code alone
  // tells failure.
  if (error) return std::unexpected(base::Error::io(error));
  return {};
}

}  // namespace tavolen::app::import
