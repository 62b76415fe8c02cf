#pragma once

#include <expected>
#include <string>

namespace tavolen::sqlite {

// Loads sqlite-vec's vec0.so from beside the running executable and registers
// it as an automatic extension, so that every connection opened afterwards
// knows the `vec0` virtual table. Safe to call from several threads and more
// than once: the work is done on the first call and its outcome is kept.
std::expected<void, std::string> register_vec0();

// The directory that holds the running executable.
std::string executable_directory();

}  // namespace tavolen::sqlite
