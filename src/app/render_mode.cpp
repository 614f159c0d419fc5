/*
 * Decides whether the web view may use the GPU, from the environment and the render nodes in a DRI
 * directory.
 */
#include "app/render_mode.h"

#include <glib.h>

#include <cstring>

#include "util/owned.h"

namespace nvt {

bool gpu_available(const std::string& dri_dir) {
  const char* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  // Any non-empty value other than "0", such as "1" or "true", forces software drawing.
  if (software && *software && std::strcmp(software, "0") != 0) return false;
  Owned<GDir, g_dir_close> dir(g_dir_open(dri_dir.c_str(), 0, nullptr));
  // A missing or unreadable directory counts as no GPU.
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir.get())) {
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

}  // namespace nvt
