#pragma once
// The command `storage_clear`: empties the web view's local storage on disk. Removing a
// value leaves its bytes in the storage engine's freed pages until they happen to be
// reused; clearing the whole store removes its files, so a token an older build wrote
// there is gone for good. The page writes back what it still needs.
//
//   storage_clear {} -> {cleared}
//
// The window that owns the web view's website data lends it here; without one (the
// window closed, or a host without a web view) the command answers {cleared: false}.

#include <webkit2/webkit2.h>

#include "bridge/command.h"

namespace nvt::secret {

// Call on the GTK thread. Held weakly: the data outlives nothing of ours.
void lend_page_storage(WebKitWebsiteDataManager* data);

void register_storage_command(CommandTable& table);

}  // namespace nvt::secret
