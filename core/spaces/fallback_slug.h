#pragma once

#include <string_view>

namespace tavolen::core::spaces {

// Spaces, projects, skills, flavors and workflows are filed under
// base::slugify(name, kFallbackSlug): a name with no ASCII letter or digit
// gives this slug.
inline constexpr std::string_view kFallbackSlug = "space";

}  // namespace tavolen::core::spaces
