/*
 * Turns failures into the text they are shown by. An Error holds a kind and one payload, either a
 * plain string or a wrapped syntax, SQLite or I/O error. own_text reads the payload, and to_string
 * puts the kind's prefix from the table in front of it.
 */
#include "base/error.h"

#include <cstddef>
#include <iterator>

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
  // The number is added just for errno-style categories; a code from a category of its own shows
  // its message alone.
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
  // The result is a reference, so the fallback must outlive the call.
  static const std::string empty;
  const auto* carried = std::get_if<std::string>(&payload_);
  return carried ? *carried : empty;
}

// The payload decides here, not the kind: an Io error made by with_text carries a plain string and
// falls through to text().
std::string Error::own_text() const {
  if (const auto* syntax = syntax_error()) return syntax->to_string();
  if (const auto* sql = sqlite_error()) return sql->message;
  if (const auto* io = io_error()) return io->message;
  return text();
}

namespace {

// The display prefix of each kind, put in front of the error's own text. One
// row per kind, in the order of Error::Kind.
struct KindPrefix {
  Error::Kind kind;
  const char* display_prefix;
};

using Kind = Error::Kind;

constexpr KindPrefix kKindPrefixes[] = {
    {Kind::MethodNotFound, "method not found: "},
    {Kind::InvalidParams, "invalid params: "},
    {Kind::NotFound, "not found: "},
    {Kind::Serde, ""},
    {Kind::Sqlite, "storage error: "},
    {Kind::Io, ""},
    {Kind::Internal, ""},
    {Kind::Transport, ""},
    {Kind::Rpc, ""},
    {Kind::Http, ""},
    {Kind::Canceled, ""},
    {Kind::Yaml, ""},
    {Kind::Denied, ""},
};

// Proves at compile time that a kind's number is its row, as to_string indexes the table
// unchecked: Sqlite is 4, and row 4 holds "storage error: ". Denied must stay the last kind, since
// the row count is measured against it.
constexpr bool rows_follow_the_kinds() {
  for (std::size_t i = 0; i < std::size(kKindPrefixes); ++i) {
    if (static_cast<std::size_t>(kKindPrefixes[i].kind) != i) return false;
  }
  return std::size(kKindPrefixes) == static_cast<std::size_t>(Kind::Denied) + 1;
}
static_assert(rows_follow_the_kinds());

}  // namespace

std::string Error::to_string() const {
  return kKindPrefixes[static_cast<std::size_t>(kind_)].display_prefix + own_text();
}

}  // namespace tavolen::base
