#pragma once

#include "base/error.h"

namespace tavolen::base {

// The I/O error inside one of the file layer's errors; an error of another
// kind becomes a general I/O error carrying its text.
IoError io_error_of(const Error& error);

}  // namespace tavolen::base
