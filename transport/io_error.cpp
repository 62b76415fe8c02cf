/*
 * Builds the I/O errors, pairing an error code with the text that is shown for it.
 */
#include "transport/io_error.h"

namespace tavolen::transport {

IoError IoError::early_eof() {
  return IoError{std::make_error_code(std::errc::io_error), "early eof"};
}

IoError IoError::write_zero() {
  return IoError{std::make_error_code(std::errc::io_error), "write zero"};
}

IoError IoError::broken_pipe() {
  return IoError{std::make_error_code(std::errc::broken_pipe), "broken pipe"};
}

IoError IoError::from(std::error_code code) {
  // Codes of these categories carry a number worth showing: ENOENT on Linux reads "No such file or
  // directory (os error 2)".
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return IoError{code, code.message() + " (os error " + std::to_string(code.value()) + ")"};
  }
  return IoError{code, code.message()};
}

}  // namespace tavolen::transport
