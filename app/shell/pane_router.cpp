/*
 * Forwards events to the host at once and turns pane commands into closures on queue_. A command
 * call returns as soon as its closure is posted; the relay function runs later on the queue's
 * thread.
 */
#include "app/shell/pane_router.h"

#include <utility>

#include "app/shell/browser_action_relay.h"
#include "app/shell/terminal_action_relay.h"

namespace tavolen::app {

PaneRouter::PaneRouter(runtime::Executor executor, std::shared_ptr<DesktopHost> host,
                       std::shared_ptr<terminals::TerminalRegistry> terminals,
                       std::shared_ptr<browser::EmbeddedBrowser> browser)
    : executor_(std::move(executor)),
      host_(std::move(host)),
      terminals_(std::move(terminals)),
      browser_(std::move(browser)) {}

void PaneRouter::emit(std::string event, nlohmann::json payload) {
  host_->emit(std::move(event), std::move(payload));
}

void PaneRouter::terminal_command(nlohmann::json params, client::CoreClient client) {
  // The closure holds its own shared pointers and not `this`, so the registry and the host live at
  // least until the command has run or been dropped. The client and the params are moved in, since
  // the caller's copies are not needed again.
  queue_.post([executor = executor_, terminals = terminals_, host = host_,
               client = std::move(client), params = std::move(params)] {
    relay_terminal_action(executor, *terminals, host, client, params);
  });
}

void PaneRouter::browser_command(nlohmann::json params, client::CoreClient client) {
  queue_.post(
      [executor = executor_, browser = browser_, client = std::move(client),
       params = std::move(params)] { relay_browser_action(executor, *browser, client, params); });
}

}  // namespace tavolen::app
