#include "base/error.h"

namespace tavolen::base {

std::string SyntaxError::to_string() const {
  if (line == 0) return description;
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

IoError IoError::from_errno(int error_number) {
  return from(std::error_code(error_number, std::generic_category()));
}

IoError IoError::from(std::error_code code) {
  std::string text = code.message();
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    text += " (os error " + std::to_string(code.value()) + ")";
  }
  return IoError{code, std::move(text)};
}

IoError IoError::early_eof() {
  return IoError{std::make_error_code(std::errc::io_error), "early eof"};
}

IoError IoError::write_zero() {
  return IoError{std::make_error_code(std::errc::io_error), "write zero"};
}

IoError IoError::broken_pipe() {
  return IoError{std::make_error_code(std::errc::broken_pipe), "broken pipe"};
}

const std::string& Error::text() const {
  static const std::string empty;
  const auto* carried = std::get_if<std::string>(&payload_);
  return carried ? *carried : empty;
}

std::string Error::own_text() const {
  if (const auto* syntax = syntax_error()) return syntax->to_string();
  if (const auto* sql = sqlite_error()) return sql->message;
  if (const auto* io = io_error()) return io->message;
  return text();
}

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::MethodNotFound:
      return "method not found: " + text();
    case Kind::InvalidParams:
      return "invalid params: " + text();
    case Kind::NotFound:
      return "not found: " + text();
    case Kind::Sqlite:
      return "storage error: " + own_text();
    default:
      return own_text();
  }
}

}  // namespace tavolen::base
