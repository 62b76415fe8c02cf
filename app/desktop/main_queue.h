#pragma once

#include <functional>

namespace tavolen::app::desktop {

// Marks the calling thread as the GTK main thread. Call once, from main,
// before anything is posted.
void adopt_main_thread();

bool on_main_thread();

// Queues work for the main thread's event loop and returns at once. Work
// runs in the order it was posted, from any thread.
void post_to_main(std::function<void()> work);

}  // namespace tavolen::app::desktop
