#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "jsonrpc/error_object.h"
#include "jsonrpc/json_error.h"

namespace tavolen::core {

// A failure reported by SQLite: its result codes and its own message.
struct SqliteError {
  int code = 0;           // primary result code (SQLITE_CONSTRAINT, ...)
  int extended_code = 0;  // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
  std::string message;    // SQLite's text, e.g. "UNIQUE constraint failed: t.a"

  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// An operating-system I/O failure. Its text is the system's description
// followed by the error number: "No such file or directory (os error 2)".
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from_errno(int error_number);
  static IoError from(std::error_code code);

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The one error type of the core's stores and request handlers.
class Error {
 public:
  enum class Kind { MethodNotFound, InvalidParams, NotFound, Serde, Sqlite, Io, Internal };

  static Error method_not_found(std::string method) {
    return Error(Kind::MethodNotFound, std::move(method));
  }
  static Error invalid_params(std::string text) {
    return Error(Kind::InvalidParams, std::move(text));
  }
  static Error not_found(std::string text) { return Error(Kind::NotFound, std::move(text)); }
  static Error internal(std::string text) { return Error(Kind::Internal, std::move(text)); }
  static Error serde(jsonrpc::JsonError error) { return Error(Kind::Serde, std::move(error)); }
  static Error sqlite(SqliteError error) { return Error(Kind::Sqlite, std::move(error)); }
  static Error io(IoError error) { return Error(Kind::Io, std::move(error)); }
  static Error io(std::error_code code) { return io(IoError::from(code)); }

  Kind kind() const { return kind_; }

  // The display text: "method not found: foo", "storage error: ...", ...
  std::string to_string() const;

  // The JSON-RPC error object a failed request is answered with. Never sets data.
  jsonrpc::JsonRpcErrorObject to_rpc_error() const;

  // The carried text of the text kinds (MethodNotFound, InvalidParams,
  // NotFound, Internal); empty for the wrapped kinds.
  const std::string& text() const;
  // The wrapped errors; null unless the kind matches.
  const jsonrpc::JsonError* json_error() const {
    return std::get_if<jsonrpc::JsonError>(&payload_);
  }
  const SqliteError* sqlite_error() const { return std::get_if<SqliteError>(&payload_); }
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  using Payload = std::variant<std::string, jsonrpc::JsonError, SqliteError, IoError>;
  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  // The wrapped error's own text, without the display prefix.
  std::string own_text() const;

  Kind kind_;
  Payload payload_;
};

// Builds the reply of a failed request from the error, which is consumed.
inline jsonrpc::JsonRpcErrorObject to_error_object(Error error) { return error.to_rpc_error(); }

}  // namespace tavolen::core
