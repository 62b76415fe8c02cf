#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <system_error>
#include <variant>

namespace tavolen::base {

// A failure to read a text (JSON, YAML, ...): what went wrong and, when the
// failure has a place in the input, its line and column (both from 1).
struct SyntaxError {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;

  // The description, followed by " at line L column C" when the line is known.
  std::string to_string() const;

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

// A failure reported by SQLite: its result codes and its own message.
struct SqliteError {
  int code = 0;           // primary result code (SQLITE_CONSTRAINT, ...)
  int extended_code = 0;  // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
  std::string message;    // SQLite's text, e.g. "UNIQUE constraint failed: t.a"

  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// An input/output failure, with the text it is shown by. An operating-system
// error reads as its description followed by the error number: "No such file
// or directory (os error 2)".
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from_errno(int error_number);
  static IoError from(std::error_code code);
  // A stream that ended inside a unit it had started (a frame, a body).
  static IoError early_eof();
  // A write that accepted no bytes.
  static IoError write_zero();
  // The other end of a pipe is gone.
  static IoError broken_pipe();

  friend bool operator==(const IoError&, const IoError&) = default;
};

class Error;

// A layer's own error that knows which Error it is: `Error` converts from it
// implicitly, so TRY and CO_TRY pass it on from a function that returns
// std::expected<T, Error>.
template <class E>
concept ConvertsToError = requires(const E& error) {
  { error.to_error() } -> std::same_as<Error>;
};

// The one error value of the system: a kind to branch on and the text it is
// shown by, with the wrapped SQLite, I/O or syntax error where there is one.
class Error {
 public:
  enum class Kind {
    // What a request is answered with.
    MethodNotFound,
    InvalidParams,
    NotFound,
    Serde,
    Sqlite,
    Io,
    Internal,
    // Failures of the layers below the core.
    Transport,  // the framed connection (closed, overloaded, malformed frames, ...)
    Rpc,        // a peer answered a request with an error
    Http,       // an HTTP transfer failed or was refused
    Canceled,   // the operation was canceled before it completed
    Yaml,       // a YAML text could not be read
    Denied,     // a path, name or request outside what is allowed
  };

  static Error method_not_found(std::string method) {
    return Error(Kind::MethodNotFound, std::move(method));
  }
  static Error invalid_params(std::string text) {
    return Error(Kind::InvalidParams, std::move(text));
  }
  static Error not_found(std::string text) { return Error(Kind::NotFound, std::move(text)); }
  static Error internal(std::string text) { return Error(Kind::Internal, std::move(text)); }
  static Error serde(SyntaxError error) { return Error(Kind::Serde, std::move(error)); }
  static Error sqlite(SqliteError error) { return Error(Kind::Sqlite, std::move(error)); }
  static Error io(IoError error) { return Error(Kind::Io, std::move(error)); }
  static Error io(std::error_code code) { return io(IoError::from(code)); }
  // An error of any kind shown exactly by `text` (for the kinds that prefix
  // their text, the prefix is added: "invalid params: <text>").
  static Error with_text(Kind kind, std::string text) { return Error(kind, std::move(text)); }

  template <ConvertsToError E>
  Error(const E& error) : Error(error.to_error()) {}

  Kind kind() const { return kind_; }

  // The display text: "method not found: foo", "storage error: ...", ...
  std::string to_string() const;

  // The text without the kind's display prefix (what a peer is told).
  std::string own_text() const;

  // The carried text of the text kinds; empty for the wrapped kinds.
  const std::string& text() const;
  // The wrapped errors; null unless the kind matches.
  const SyntaxError* syntax_error() const { return std::get_if<SyntaxError>(&payload_); }
  const SqliteError* sqlite_error() const { return std::get_if<SqliteError>(&payload_); }
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  using Payload = std::variant<std::string, SyntaxError, SqliteError, IoError>;
  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace tavolen::base
