#pragma once

#include <string_view>

namespace tavolen::app {

// The assistant's default system prompt, handed to the core at boot: who it
// is, how it talks, the place model of spaces and projects, its working
// rules, honesty, and staying out of the user's surfaces.
std::string_view default_system_prompt();

}  // namespace tavolen::app
