#include "base/shared_library.h"

#include <dlfcn.h>

#include "base/log.h"

namespace tavolen::base {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const char* soname) {
  // Local binding keeps the library's symbols out of the lookups of every
  // library loaded after it.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(std::string(reason != nullptr ? reason : soname));
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::address_of(const char* name) const { return ::dlsym(handle_, name); }

void log_unavailable(std::string_view unavailable, std::string_view reason) {
  log().warn("{}: {}", unavailable, reason);
}

}  // namespace tavolen::base
