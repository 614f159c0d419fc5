// main() of the GUI tests: GTK on this thread first, as in the app.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
