/*
 * Picks an embedded file's policy from the end of its path, case-sensitively, so "/a.js" and
 * "/INDEX.HTML" both get none.
 */
#include "app/shell/content_policy.h"

#include "app/shell/webview_config.h"

namespace tavolen::app {

std::optional<std::string_view> content_security_policy_for(std::string_view path) {
  if (path.ends_with(".html")) return kContentSecurityPolicy;
  if (path.ends_with(".mjs")) return kWorkerContentSecurityPolicy;
  return std::nullopt;
}

}  // namespace tavolen::app
