/*
 * Opens libarchive at run time and fills a table with the functions an export needs. The first
 * call of the accessor triggers the opening, and its outcome, success or failure, is kept for the
 * rest of the process: later calls get the same table or null again.
 */
#include "core/places/archive_library.h"

#include <optional>

#include "base/shared_library.h"

namespace tavolen::core::places {
namespace {

// The name the runtime package installs libarchive under (its soname).
constexpr const char* kArchiveLibraryName = "libarchive.so.13";

// Stops at the first name that cannot be bound and gives false, so one missing function makes the
// whole library count as unavailable. A member added to ArchiveApi needs its own line here with
// the exact C name.
bool bind_archive_entries(const base::SharedLibrary& library, ArchiveApi& entries) {
  return library.bind(entries.write_new, "archive_write_new") &&
         library.bind(entries.write_free, "archive_write_free") &&
         library.bind(entries.write_set_format_gnutar, "archive_write_set_format_gnutar") &&
         library.bind(entries.write_add_filter_gzip, "archive_write_add_filter_gzip") &&
         library.bind(entries.write_set_filter_option, "archive_write_set_filter_option") &&
         library.bind(entries.write_open_fd, "archive_write_open_fd") &&
         library.bind(entries.write_header, "archive_write_header") &&
         library.bind(entries.write_data, "archive_write_data") &&
         library.bind(entries.write_finish_entry, "archive_write_finish_entry") &&
         library.bind(entries.write_close, "archive_write_close") &&
         library.bind(entries.entry_new, "archive_entry_new") &&
         library.bind(entries.entry_free, "archive_entry_free") &&
         library.bind(entries.entry_set_size, "archive_entry_set_size") &&
         library.bind(entries.entry_copy_stat, "archive_entry_copy_stat") &&
         library.bind(entries.entry_copy_pathname, "archive_entry_copy_pathname") &&
         library.bind(entries.error_number, "archive_errno") &&
         library.bind(entries.error_string, "archive_error_string");
}

std::optional<ArchiveApi> open_archive_library() {
  return base::open_entry_table<ArchiveApi>(kArchiveLibraryName, kArchiveUnavailable,
                                            bind_archive_entries);
}

}  // namespace

const ArchiveApi* archive_api() {
  // Opened once, whichever thread asks first; the others wait for it.
  static const std::optional<ArchiveApi> entries = open_archive_library();
  // Points into the static table, so callers may keep the pointer but must not free it.
  return entries ? &*entries : nullptr;
}

}  // namespace tavolen::core::places
