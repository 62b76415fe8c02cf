#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavolen::core::file_tools {

// What fs_read answers for a file that does not exist: "no such file: P",
// or, when the folder the resolved path lies in holds visible entries,
// "no such file: P; related entries in D/: a, b/, ..." with the first 50
// entries in byte order (folders marked with "/") and " (+N more)" for the
// rest. D is the parent of P as the model wrote it, "." when it has none.
std::string missing_file_hint(std::string_view requested, const std::filesystem::path& resolved);

}  // namespace tavolen::core::file_tools
