#pragma once

// Keeps the happy path flat when every step returns std::expected:
//
//   std::expected<Config, Error> load() {
//     auto text = TRY(read_file(path));      // returns the error early
//     return parse(text);
//   }
//
// TRY yields the value of a successful expected and returns its error
// (converted to the enclosing function's expected) otherwise. CO_TRY does the
// same inside a coroutine, with co_return. Both use the GNU statement
// expression, which g++ and clang accept.
#define TRY(expression)                                                   \
  ({                                                                      \
    auto&& tavolen_try_result_ = (expression);                            \
    if (!tavolen_try_result_.has_value())                                 \
      return ::std::unexpected(::std::move(tavolen_try_result_).error()); \
    ::std::move(tavolen_try_result_).value();                             \
  })

#define CO_TRY(expression)                                                   \
  ({                                                                         \
    auto&& tavolen_try_result_ = (expression);                               \
    if (!tavolen_try_result_.has_value())                                    \
      co_return ::std::unexpected(::std::move(tavolen_try_result_).error()); \
    ::std::move(tavolen_try_result_).value();                                \
  })
