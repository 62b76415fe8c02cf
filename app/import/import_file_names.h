#pragma once

#include <string>
#include <string_view>

namespace tavolen::app::import {

// The longest a name's stem may be, in characters (Unicode scalar values).
inline constexpr std::size_t kNameLengthLimit = 240;

// The text cut to its first 240 characters and then trimmed of trailing
// white space when it is longer; unchanged otherwise.
std::string limit_name_length(std::string_view text);

// The name with `extension` (".md", lower case) appended unless the name,
// in any case, already ends with it.
std::string ensure_extension(std::string name, std::string_view extension);

// The file name a provider's item may be written under: the last component
// of the name read as a slash-separated path, with ':', '\' and NUL as '_',
// trimmed, its stem limited in length (the extension is kept whole). Empty
// when nothing usable remains: no component, "..", or a hidden name.
std::string safe_import_file_name(std::string_view name);

}  // namespace tavolen::app::import
