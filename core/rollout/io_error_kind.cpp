/*
 * Turns IoErrorKind values into std::error_code values that share one category, so callers tell
 * these failures from the system's error numbers by comparing codes.
 */
#include "core/rollout/io_error_kind.h"

namespace tavolen::core::rollout {
namespace {

class IoErrorKindCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "io kind"; }
  std::string message(int value) const override {
    switch (static_cast<IoErrorKind>(value)) {
      case IoErrorKind::kInvalidInput:
        return "invalid input parameter";
      case IoErrorKind::kInvalidData:
        return "invalid data";
      case IoErrorKind::kUnexpectedEof:
        return "unexpected end of file";
      case IoErrorKind::kBrokenPipe:
        return "broken pipe";
      case IoErrorKind::kWriteZero:
        return "write zero";
      case IoErrorKind::kUnsupported:
        return "unsupported";
    }
    return "unknown I/O error kind";
  }
};

}  // namespace

const std::error_category& io_error_kind_category() {
  // Error codes compare their categories by address, so everything must share this one object; a
  // second instance would make equal kinds compare unequal.
  static const IoErrorKindCategory category;
  return category;
}

std::error_code make_error_code(IoErrorKind kind) {
  return {static_cast<int>(kind), io_error_kind_category()};
}

IoError io_error(IoErrorKind kind, std::string message) {
  return IoError{make_error_code(kind), std::move(message)};
}

// Value and category must both match: a generic-category error numbered 1 is not kInvalidInput,
// although that is 1 too.
bool is_kind(const IoError& error, IoErrorKind kind) { return error.code == make_error_code(kind); }

}  // namespace tavolen::core::rollout
