#include "core/service/missing_components.h"

#include <string_view>

#include "core/server/method_answers.h"

namespace tavolen::core::service {

using server::MethodTable;

void bind_missing_components(MethodTable& methods) {
  const auto refusal = [](std::string_view message) { return server::missing(message); };
  // The browser lock.
  for (const char* method : {"browser/lock", "browser/unlock", "browser/status"}) {
    methods.bind_missing(method, refusal("no browser-lock store"));
  }
}

}  // namespace tavolen::core::service
