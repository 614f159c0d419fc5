#pragma once
// The desktop application: one instance per user under the app identifier. A second
// launch hands its activation to the running instance, which raises its window, and
// exits; two processes would otherwise share one web view data directory.

#include "bridge/command.h"

namespace nvt {

// Runs the application until its window is closed; answers the exit status. GTK must
// be initialised already. A window that cannot be built ends the process with the
// fatal message and the failure's description.
int run_application(const CommandTable& commands);

}  // namespace nvt
