#pragma once

#include <optional>

#include "jsonrpc/record_reader.h"

namespace tavolen::jsonrpc {

// Writes the member `name` only when the record has a value for it: an absent
// optional field is left out of the object rather than written as null.
template <class T>
void put_optional(Value& out, const char* name, const std::optional<T>& value) {
  if (value) out[name] = *value;
}

}  // namespace tavolen::jsonrpc
