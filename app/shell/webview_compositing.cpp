/*
 * Reads one variable, where unset, empty and exactly "0" mean no.
 */
#include "app/shell/webview_compositing.h"

namespace tavolen::app {

bool webkit_compositing_wanted(const base::EnvLookup& env) {
  const auto value = env(kWebkitCompositingVariable);
  return value && !value->empty() && *value != "0";
}

}  // namespace tavolen::app
