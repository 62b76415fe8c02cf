#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace tavolen::sqlite {

// Loads sqlite-vec's vec0.so from beside the running executable and registers
// it as an automatic extension, so that every connection opened afterwards
// knows the `vec0` virtual table. Safe to call from several threads and more
// than once: the work is done on the first call and its outcome is kept.
// A failure is an internal error naming the file and the reason.
std::expected<void, base::Error> register_vec0();

// The directory that holds the running executable.
std::string executable_directory();

}  // namespace tavolen::sqlite
