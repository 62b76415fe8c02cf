#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace tavolen::core::places {

// libarchive's entry points for writing an export. libarchive is opened by
// the first export, not linked: with the compressors, XML and crypto
// libraries it brings it was a fair share of every start of the core, which
// exports only when the user asks.
//
// The table of the functions an export uses; a member is never null.
struct ArchiveApi {
  decltype(&::archive_write_new) write_new;
  decltype(&::archive_write_free) write_free;
  decltype(&::archive_write_set_format_gnutar) write_set_format_gnutar;
  decltype(&::archive_write_add_filter_gzip) write_add_filter_gzip;
  decltype(&::archive_write_set_filter_option) write_set_filter_option;
  decltype(&::archive_write_open_fd) write_open_fd;
  decltype(&::archive_write_header) write_header;
  decltype(&::archive_write_data) write_data;
  decltype(&::archive_write_finish_entry) write_finish_entry;
  decltype(&::archive_write_close) write_close;
  decltype(&::archive_entry_new) entry_new;
  decltype(&::archive_entry_free) entry_free;
  decltype(&::archive_entry_set_size) entry_set_size;
  decltype(&::archive_entry_copy_stat) entry_copy_stat;
  decltype(&::archive_entry_copy_pathname) entry_copy_pathname;
  decltype(&::archive_errno) error_number;
  decltype(&::archive_error_string) error_string;
};

// The entry points, libarchive opened on the first call (tried once); null
// when it could not be opened, which the export reports as its failure.
const ArchiveApi* archive_api();

// The text of a failure to open libarchive.
inline constexpr const char* kArchiveUnavailable = "libarchive could not be loaded";

}  // namespace tavolen::core::places
