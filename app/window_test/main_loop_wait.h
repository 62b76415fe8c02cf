#pragma once

// Waiting on GTK's main loop in tests that drive widgets directly.

#include <glib.h>

namespace tavolen::app::window_test {

// Runs the main loop until `done` holds or ten seconds pass; true when it
// held. The loop also wakes every 20 ms, since some of what a test waits for
// (what the X server shows) changes without an event to this process.
template <class Done>
bool run_until(Done done) {
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool expired = false;
  const guint deadline = g_timeout_add_seconds(
      10,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(deadline);
  g_source_remove(tick);
  return done();
}

}  // namespace tavolen::app::window_test
