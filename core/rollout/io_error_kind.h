#pragma once

#include <string>
#include <system_error>

#include "core/error.h"

namespace tavolen::core::rollout {

// The kinds of I/O failure that transcripts report beside the system's own
// error numbers (which keep the generic category).
enum class IoErrorKind {
  kInvalidInput = 1,
  kInvalidData,
  kUnexpectedEof,
  kBrokenPipe,
  kWriteZero,
  kUnsupported,
};

const std::error_category& io_error_kind_category();

std::error_code make_error_code(IoErrorKind kind);

// An I/O error of one of the kinds above with its own message.
IoError io_error(IoErrorKind kind, std::string message);

// True when `error` is of `kind`.
bool is_kind(const IoError& error, IoErrorKind kind);

}  // namespace tavolen::core::rollout

template <>
struct std::is_error_code_enum<tavolen::core::rollout::IoErrorKind> : std::true_type {};
