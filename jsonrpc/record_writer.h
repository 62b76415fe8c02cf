#pragma once

#include <optional>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::jsonrpc {

// Writes the member `name` only when the record has a value for it: an absent
// optional field is left out of the object rather than written as null.
template <class T>
void put_optional(Value& out, const char* name, const std::optional<T>& value) {
  if (value) out[name] = *value;
}

// An optional member that the reader expects as null when absent.
template <class T>
Value or_null(const std::optional<T>& value) {
  return value ? Value(*value) : Value(nullptr);
}

// A list of records, each written by its own to_json (found beside the record).
template <class T>
Value list_of(const std::vector<T>& items) {
  Value list = Value::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

// Writes the list member `name` only when it has items.
template <class T>
void put_unless_empty(Value& out, const char* name, const std::vector<T>& items) {
  if (!items.empty()) out[name] = list_of(items);
}

}  // namespace tavolen::jsonrpc
