#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tavolen::apply_patch {

// Gives the file at `target` the bytes, creating it when absent, so that it
// is never seen half written: the bytes go to a new file beside it, which is
// then renamed over it. A failure leaves the old file as it was and removes
// the new one.
//
// It behaves as writing the file in place would otherwise: a symbolic link is
// followed and the file it leads to is replaced; an existing file keeps its
// permission bits (and, where allowed, its owner); a file the caller may not
// write is refused with EACCES, and a directory with EISDIR. A new file gets
// mode 0666 less the process umask.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The same, with the new content given as chunks written one after the other.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::span<const std::string_view> chunks);

// The same for the entry `name` of the open directory `directory`: the new
// file is made in that directory and renamed over the name there, so nothing
// is written anywhere else whatever happens to the paths meanwhile. A link
// named `name` is replaced by the file, not followed.
std::expected<void, std::error_code> replace_file_in(int directory, const std::string& name,
                                                     std::span<const std::string_view> chunks);

}  // namespace tavolen::apply_patch
