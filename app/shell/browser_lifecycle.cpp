#include "app/shell/browser_lifecycle.h"

namespace tavolen::app {

void BrowserLifecycle::request_start() {
  if (start_requested_.exchange(true)) return;
  if (hooks_.start) hooks_.start();
}

void BrowserLifecycle::run_exit() {
  if (exited_.exchange(true)) return;
  for (const auto* hook : {&hooks_.remove_panes, &hooks_.release_engines, &hooks_.shut_down}) {
    if (*hook) (*hook)();
  }
}

}  // namespace tavolen::app
