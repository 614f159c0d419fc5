#include "relay/relay.h"

#include <glib.h>

#include "identity.h"
#include "util/glib_owned.h"

#ifdef NVT_AUTOMATION
#include "relay/test_service.h"
#endif

// The public web roots, embedded from the build machine's CA bundle at build time so
// that the running program never reads the system's certificate store.
extern "C" const char nvt_relay_roots_begin[];
extern "C" const char nvt_relay_roots_end[];

__asm__(
    ".section .rodata.nvt_relay_roots,\"a\"\n"
    ".global nvt_relay_roots_begin\n"
    "nvt_relay_roots_begin:\n"
    ".incbin \"" NVT_CA_BUNDLE_PATH
    "\"\n"
    ".global nvt_relay_roots_end\n"
    "nvt_relay_roots_end:\n"
    ".byte 0\n"
    ".previous\n");

namespace nvt::relay {

Config builtin_config() {
  Config config;
  config.origin = NVT_SERVICE_ORIGIN;
  config.ca_pem.assign(nvt_relay_roots_begin, nvt_relay_roots_end);
  // Beside the web view's own storage, in the per-user data directory of the app.
  OwnedString mark(g_build_filename(g_get_user_data_dir(), identity::kIdentifier, "service-session", nullptr));
  config.session_mark = mark.get();
#ifdef NVT_AUTOMATION
  use_test_service(config);
#endif
  return config;
}

}  // namespace nvt::relay
