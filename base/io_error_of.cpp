/*
 * Turns an Error into an IoError: a copy of the one inside, else a generic one.
 */
#include "base/io_error_of.h"

#include <system_error>

namespace tavolen::base {

IoError io_error_of(const Error& error) {
  if (const IoError* io = error.io_error()) return *io;
  return IoError{std::make_error_code(std::errc::io_error), error.to_string()};
}

}  // namespace tavolen::base
