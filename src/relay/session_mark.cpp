/*
 * Reads and keeps the mark file, which holds only the origin text: present() compares the whole
 * file content with the origin, and answered() writes or removes the file only when the atomic
 * `known_` state actually changes.
 */
#include "relay/session_mark.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "util/glib_owned.h"

namespace nvt::relay {

SessionMark::SessionMark(std::string path, std::string origin) : path_(std::move(path)), origin_(std::move(origin)) {}

bool SessionMark::present() const {
  if (path_.empty()) return false;
  gchar* raw = nullptr;
  if (!g_file_get_contents(path_.c_str(), &raw, nullptr, nullptr)) return false;
  OwnedString text(raw);
  return origin_ == text.get();
}

void SessionMark::answered(bool signed_in, long status) {
  if (path_.empty() || !signed_in) return;
  if (status >= 200 && status < 300) {
    // exchange returns the old state, so from -1 the first 2xx always writes and later ones skip
    // the disk until a 401 has set it to 0.
    if (known_.exchange(1) == 1) return;
    // Owner-only, like everything else of the app's in its data directory.
    g_file_set_contents_full(path_.c_str(), origin_.data(), static_cast<gssize>(origin_.size()),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
  } else if (status == 401) {
    if (known_.exchange(0) == 0) return;
    g_remove(path_.c_str());
  }
}

}  // namespace nvt::relay
