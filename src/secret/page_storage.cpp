#include "secret/page_storage.h"

#include <exception>
#include <memory>

#include "util/glib_owned.h"

namespace nvt::secret {

namespace {

// Touched on the GTK thread only: set by the window, read by the command, which hands off.
// Zeroed static storage is an initialised, empty weak reference.
GWeakRef lent{};

void clear(Reply reply) {
  Ref<WebKitWebsiteDataManager> data =
      Ref<WebKitWebsiteDataManager>::adopt(static_cast<WebKitWebsiteDataManager*>(g_weak_ref_get(&lent)));
  if (!data) return reply(Json{{"cleared", false}});
  auto pending = std::make_unique<Reply>(std::move(reply));
  webkit_website_data_manager_clear(
      data.get(), WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        std::unique_ptr<Reply> answer(static_cast<Reply*>(self));
        GError* raw = nullptr;
        const bool done =
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &raw) != FALSE;
        OwnedError error(raw);
        if (error) g_debug("local storage not cleared: %s", error.get()->message);
        // Nothing may unwind through WebKit's callback.
        try {
          (*answer)(Json{{"cleared", done}});
        } catch (const std::exception& e) {
          g_warning("a storage answer was lost: %s", e.what());
        } catch (...) {
          g_warning("a storage answer was lost");
        }
      },
      pending.release());
}

}  // namespace

void lend_page_storage(WebKitWebsiteDataManager* data) { g_weak_ref_set(&lent, data); }

void register_storage_command(CommandTable& table) {
  // Asynchronous on the GTK thread's loop, where the website data lives: no worker waits.
  table.add(Command{"storage_clear", {}, [](const Json&, Reply reply) { clear(std::move(reply)); }, true});
}

}  // namespace nvt::secret
