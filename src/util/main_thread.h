#pragma once
// The one hand-off from worker threads to the GTK thread.

#include <functional>

namespace nvt {

// Runs `task` on the default main context (the GTK thread). The task is freed even
// when the loop ends before it runs; an exception it throws is logged and goes no
// further.
void post_to_main(std::function<void()> task);

}  // namespace nvt
