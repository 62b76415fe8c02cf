#pragma once

namespace tavolen::app::desktop {

// The application's entry: resolves the data directory, hands a second
// launch on the same directory over to the running instance (status 0),
// builds the window, runs the set-up and the event loop. Gives the exit
// status; a restart request starts the executable again in place.
int run(int argc, char** argv);

}  // namespace tavolen::app::desktop
