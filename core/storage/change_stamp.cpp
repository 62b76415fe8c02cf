#include "core/storage/change_stamp.h"

#include <sqlite3.h>

#include <atomic>

namespace tavolen::core::storage {

namespace {

// The index is mapped in regions of this size; the header opens the first.
constexpr int kIndexRegionBytes = 32 * 1024;

}  // namespace

std::optional<ChangeStamp> read_change_stamp(sqlite3* connection) {
  if (sqlite3_get_autocommit(connection) == 0) return std::nullopt;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER,
                           static_cast<void*>(&file)) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
      file->pMethods->xShmMap == nullptr) {
    return std::nullopt;
  }
  // The connection mapped the first region when it first read the log; asked
  // again without leave to extend, the file system layer hands back that
  // same mapping.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region) != SQLITE_OK ||
      region == nullptr) {
    return std::nullopt;
  }
  // Another process may be rewriting the header meanwhile: a stamp that
  // caught any of its new words differs from the stamp before, and one that
  // caught none is the state before a commit that had not finished yet.
  const auto* words = static_cast<const volatile std::uint32_t*>(region);
  ChangeStamp stamp;
  for (std::size_t i = 0; i < ChangeStamp::kHeaderWords; ++i) stamp.header_[i] = words[i];
  std::atomic_thread_fence(std::memory_order_acquire);
  return stamp;
}

}  // namespace tavolen::core::storage
