#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavolen::testing {

// The path of a fixture file under testing/fixtures/ in the source tree.
std::filesystem::path fixture_path(std::string_view relative);

// The bytes of a fixture file; a fixture that cannot be read fails the
// running test.
std::string read_fixture(std::string_view relative);

}  // namespace tavolen::testing
