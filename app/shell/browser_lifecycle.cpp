/*
 * Runs the exit hooks in order; the flag is set first, so a repeated or nested call returns at
 * once.
 */
#include "app/shell/browser_lifecycle.h"

namespace tavolen::app {

void BrowserLifecycle::run_exit() {
  if (exited_.exchange(true)) return;
  for (const auto* hook : {&hooks_.remove_panes, &hooks_.release_engines, &hooks_.shut_down}) {
    if (*hook) (*hook)();
  }
}

}  // namespace tavolen::app
