#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "jsonrpc/error_object.h"

namespace tavolen::core::server {

// What a feature reads of a component it needs: the component, or the -32603
// error naming it while the core was built without it.
template <class T>
using Component = std::expected<T, jsonrpc::JsonRpcErrorObject>;

// The text of a missing-component error, as a template argument.
template <std::size_t N>
struct MissingText {
  char text[N];
  constexpr MissingText(const char (&literal)[N]) { std::copy_n(literal, N, text); }  // NOLINT
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A component a feature's methods need, held in the feature's Deps: calling
// it gives the component, or -32603 with `kMissing` while it is absent (a
// null handle, or no value at all). The Deps are filled once by the
// composition root, so every request reads the same answer.
//
//   struct ThreadDeps { Needed<std::shared_ptr<ThreadStore>, "no thread store"> threads; };
//   auto store = deps.threads();  // the store, or the error naming it
template <class T, MissingText kMissing>
class Needed {
 public:
  Needed() = default;
  Needed(T value) {  // NOLINT(google-explicit-constructor): filled from the component itself
    if constexpr (std::is_constructible_v<bool, const T&>) {
      if (!static_cast<bool>(value)) return;
    }
    value_ = std::move(value);
  }
  Needed(std::optional<T> value) : value_(std::move(value)) {}  // NOLINT

  Component<T> operator()() const {
    if (!value_) return std::unexpected(missing_error());
    return *value_;
  }
  bool has_value() const { return value_.has_value(); }
  // The component when present; check has_value() first.
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): callers check has_value() first
  const T& operator*() const { return *value_; }

  static jsonrpc::JsonRpcErrorObject missing_error() {
    return jsonrpc::JsonRpcErrorObject::make(jsonrpc::JsonRpcErrorObject::kInternalError,
                                             std::string(kMissing.view()));
  }

 private:
  std::optional<T> value_;
};

}  // namespace tavolen::core::server
