#pragma once

#include <expected>
#include <string>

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

}  // namespace tavolen::base
