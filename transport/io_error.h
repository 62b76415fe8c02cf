#pragma once

#include <string>
#include <system_error>

namespace tavolen::transport {

// An I/O failure of a byte stream, with the text it is shown by.
struct IoError {
  std::error_code code;
  std::string message;

  // The stream ended inside a frame body.
  static IoError early_eof();
  // A write that accepted no bytes.
  static IoError write_zero();
  // The peer of an in-memory pipe is gone.
  static IoError broken_pipe();
  // An operating-system error: its description and "(os error N)".
  static IoError from(std::error_code code);

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace tavolen::transport
