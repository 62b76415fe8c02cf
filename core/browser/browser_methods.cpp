/*
 * Answers "browser/commandResult" by handing the client's params to the pane bridge and turning
 * the bridge's outcome into the request's result or error. The bound handler owns the deps, so the
 * bridge stays alive as long as the handler does.
 */
#include "core/browser/browser_methods.h"

#include <optional>
#include <utility>

#include "core/server/method_answers.h"

namespace tavolen::core::browser {
namespace {

server::RequestResult command_result(const BrowserDeps& deps,
                                     const protocol::BrowserCommandResultParams& params) {
  // Without the bridge no call waits for an answer: it is dropped.
  if (!deps.panes) return jsonrpc::Value();
  auto answered = panes::handle_command_result(*deps.panes, params);
  // A refusal by the bridge goes back to the client as this request's error object.
  if (!answered) return std::unexpected(to_error_object(answered.error()));
  return std::move(*answered);
}

}  // namespace

void bind_browser_methods(server::MethodTable& methods, BrowserDeps deps) {
  methods.bind<protocol::BrowserCommandResultParams>(
      "browser/commandResult",
      [deps = std::move(deps)](const protocol::BrowserCommandResultParams& params) {
        return command_result(deps, params);
      });
}

}  // namespace tavolen::core::browser
