#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tavolen::core {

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

const std::string& Error::text() const {
  static const std::string empty;
  const auto* carried = std::get_if<std::string>(&payload_);
  return carried ? *carried : empty;
}

std::string Error::own_text() const {
  if (const auto* json = json_error()) return json->to_string();
  if (const auto* sql = sqlite_error()) return sql->message;
  if (const auto* io = io_error()) return io->message;
  return text();
}

namespace {

// How each kind reads: its display prefix and its JSON-RPC code and message
// prefix, both put in front of the error's own text. One row per kind, in
// the order of Error::Kind.
struct KindTexts {
  Error::Kind kind;
  const char* display_prefix;
  std::int64_t rpc_code;
  const char* rpc_prefix;
};

using protocol::JsonRpcErrorObject;
using Kind = Error::Kind;

constexpr KindTexts kKindTexts[] = {
    {Kind::MethodNotFound, "method not found: ", JsonRpcErrorObject::kMethodNotFound,
     "Method not found: "},
    {Kind::InvalidParams, "invalid params: ", JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::NotFound, "not found: ", JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::Serde, "", JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::Sqlite, "storage error: ", JsonRpcErrorObject::kInternalError, ""},
    {Kind::Io, "", JsonRpcErrorObject::kInternalError, ""},
    {Kind::Internal, "", JsonRpcErrorObject::kInternalError, ""},
};

constexpr bool rows_follow_the_kinds() {
  for (std::size_t i = 0; i < std::size(kKindTexts); ++i) {
    if (static_cast<std::size_t>(kKindTexts[i].kind) != i) return false;
  }
  return std::size(kKindTexts) == static_cast<std::size_t>(Kind::Internal) + 1;
}
static_assert(rows_follow_the_kinds());

const KindTexts& texts_of(Kind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string Error::to_string() const { return texts_of(kind_).display_prefix + own_text(); }

protocol::JsonRpcErrorObject Error::to_rpc_error() const {
  const KindTexts& texts = texts_of(kind_);
  return JsonRpcErrorObject::make(texts.rpc_code, texts.rpc_prefix + own_text());
}

std::string io_error_into_string(const IoError& error) { return error.message; }

}  // namespace tavolen::core
