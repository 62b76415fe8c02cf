#pragma once

#include "base/error.h"

namespace tavolen::jsonrpc {

// A failure of the JSON reader or writer: what went wrong and, when the
// failure has a place in the input, its line and column (both from 1).
using JsonError = base::SyntaxError;

}  // namespace tavolen::jsonrpc
