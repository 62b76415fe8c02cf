#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::base {

// A shared library opened while the process runs (dlopen) rather than linked:
// a library that only some requests use, with a long chain of libraries of
// its own, is then loaded and relocated by the first request that needs it
// instead of by every start of the process. The library stays loaded until
// the process ends.
class SharedLibrary {
 public:
  // Opens the library by its file name (its soname, searched as the dynamic
  // linker searches), binding all its symbols at once; the error is the
  // dynamic linker's text.
  static std::expected<SharedLibrary, std::string> open(const char* soname);

  // Points `entry` at the library's function `name`; false when the library
  // has no such symbol.
  template <class Function>
  bool bind(Function*& entry, const char* name) const {
    entry = reinterpret_cast<Function*>(address_of(name));
    return entry != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* address_of(const char* name) const;

  void* handle_ = nullptr;
};

// Logs that a library's features are unavailable, and why.
void log_unavailable(std::string_view unavailable, std::string_view reason);

// Opens `soname` and fills a table of its entry points with `bind_all`, a
// `bool(const SharedLibrary&, Table&)` that binds every entry or answers
// false. A library that cannot be opened, or that lacks an entry point,
// gives no table and is logged as "<unavailable>: <reason>".
template <class Table, class BindAll>
std::optional<Table> open_entry_table(const char* soname, std::string_view unavailable,
                                      BindAll bind_all) {
  auto library = SharedLibrary::open(soname);
  if (!library) {
    log_unavailable(unavailable, library.error());
    return std::nullopt;
  }
  Table table{};
  if (!bind_all(*library, table)) {
    log_unavailable(unavailable, std::string(soname) + " lacks an entry point");
    return std::nullopt;
  }
  return table;
}

}  // namespace tavolen::base
