#pragma once

#include <string_view>

namespace tavolen::protocol {

// Methods whose absent (or null) params read as the record every member of
// which has its default, exactly as if the params had been {}. Every other
// method that takes a record answers absent params with "missing params";
// "initialize" reads nothing when its params are absent.
bool reads_absent_params_as_default(std::string_view method);

}  // namespace tavolen::protocol
