/*
 * Wraps the task in a heap-held std::function and hands it to the default GLib main context, which
 * calls it once and then frees it through the destroy notifier. When the calling thread already
 * owns that context, GLib runs the task at once, before this returns.
 */
#include "util/main_thread.h"

#include <glib.h>

#include <exception>

namespace nvt {

void post_to_main(std::function<void()> task) {
  // The heap copy lets the C callback reach the task through a bare pointer; the destroy notifier,
  // not the callback, deletes it.
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception must not unwind through the GLib main loop.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          g_warning("task on the main thread failed: %s", e.what());
        } catch (...) {
          g_warning("task on the main thread failed");
        }
        // Removing the source makes the task run only once.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace nvt
