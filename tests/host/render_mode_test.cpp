#include "app/render_mode.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::vector<const char*> nodes;  // files in the stand-in /dev/dri; none: no directory
  const char* software_gl;         // LIBGL_ALWAYS_SOFTWARE, or null for unset
  bool gpu;
};

// Names each instance after its Case, so these names must stay unique and usable in a test name.
std::string case_name(const testing::TestParamInfo<Case>& c) { return c.param.name; }

class RenderMode : public testing::TestWithParam<Case> {};

TEST_P(RenderMode, GpuOnlyWithARenderNodeAndNoSoftwareGl) {
  const Case& c = GetParam();
  // The process id keeps parallel runs apart, and the removal clears anything an earlier run left.
  const fs::path dri = fs::temp_directory_path() / ("nvt-dri-" + std::to_string(getpid()));
  fs::remove_all(dri);
  // An empty node list creates no directory, so no_dri checks a path that does not exist.
  if (!c.nodes.empty()) fs::create_directories(dri);
  for (const char* node : c.nodes) std::ofstream(dri / node).put('\n');
  if (c.software_gl) {
    g_setenv("LIBGL_ALWAYS_SOFTWARE", c.software_gl, TRUE);
  } else {
    g_unsetenv("LIBGL_ALWAYS_SOFTWARE");
  }
  EXPECT_EQ(nvt::gpu_available(dri.string()), c.gpu);
  // Unset again so that the next case and other tests start without the variable.
  g_unsetenv("LIBGL_ALWAYS_SOFTWARE");
  fs::remove_all(dri);
}

INSTANTIATE_TEST_SUITE_P(Machines, RenderMode,
                         testing::Values(Case{"render_node", {"card0", "renderD128"}, nullptr, true},
                                         Case{"card_only", {"card0"}, nullptr, false},
                                         Case{"no_dri", {}, nullptr, false},
                                         Case{"software_gl_asked", {"renderD128"}, "1", false},
                                         Case{"software_gl_off", {"renderD128"}, "0", true}),
                         case_name);

}  // namespace
