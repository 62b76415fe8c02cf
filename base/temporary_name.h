#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::base {

// The app writes a file whole by writing a hidden temporary beside it and
// renaming it into place. Its name is ".<start of the target's name>.tmp-"
// followed by the writer's process id, a counter and a random number, all in
// decimal: "notes.md" is written through ".notes.md.tmp-4242-7-901234".

// A fresh temporary name for a file named `target_name`. At most the first
// 100 bytes of the target's name are borrowed, so a name near the system's
// length limit can still be replaced.
std::string temporary_name_for(std::string_view target_name);

// The process id that wrote the temporary named `name`, or none when the name
// is not one of the app's temporaries (a user's file that merely looks alike
// is left alone unless it has exactly this shape).
std::optional<pid_t> temporary_name_owner(std::string_view name);

}  // namespace tavolen::base
