// The web view's directories are the person's alone, whatever an earlier run left.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "secret/private_files.h"

namespace nvt::secret {
namespace {

namespace fs = std::filesystem;

// lstat reports a symlink's own mode rather than its target's, and 07777 keeps only the permission
// bits for comparison with 0700 or 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvt-private-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFiles, TightensWhatIsThereAndWhatComesLater) {
  const fs::path data = root_ / "data";
  fs::create_directories(data / "localstorage");
  std::ofstream(data / "localstorage" / "app.localstorage") << "x";
  std::ofstream(root_ / "elsewhere") << "y";
  chmod(data.c_str(), 0755);
  chmod((data / "localstorage").c_str(), 0775);
  chmod((data / "localstorage" / "app.localstorage").c_str(), 0644);
  chmod((root_ / "elsewhere").c_str(), 0644);
  // The link points outside the data directory, so make_private must not follow it while
  // tightening.
  fs::create_symlink(root_ / "elsewhere", data / "link");

  make_private(data.string());

  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "localstorage"), 0700u);
  EXPECT_EQ(mode_of(data / "localstorage" / "app.localstorage"), 0600u);
  EXPECT_EQ(mode_of(root_ / "elsewhere"), 0644u) << "a link's target is not ours to change";

  // Created after make_private returned, yet it comes out 0600.
  std::ofstream(data / "later") << "z";
  EXPECT_EQ(mode_of(data / "later"), 0600u);
}

TEST_F(PrivateFiles, NewEntriesComeOutPrivateWhileTheMaskStaysAsItWas) {
  const fs::path data = root_ / "data";
  fs::create_directories(data / "localstorage");
  // umask returns the earlier mask, which is restored at the end so later tests see it unchanged.
  const mode_t before = umask(022);

  make_private(data.string());

  // The mask is the person's, and goes unchanged to every program this one starts.
  EXPECT_EQ(umask(022), 022u);
  std::ofstream(data / "later") << "z";
  std::ofstream(data / "localstorage" / "later") << "z";
  // A directory made later comes out 0700, and files inside it come out 0600.
  fs::create_directory(data / "IndexedDB");
  std::ofstream(data / "IndexedDB" / "deeper") << "z";
  EXPECT_EQ(mode_of(data / "later"), 0600u);
  EXPECT_EQ(mode_of(data / "localstorage" / "later"), 0600u);
  EXPECT_EQ(mode_of(data / "IndexedDB"), 0700u);
  EXPECT_EQ(mode_of(data / "IndexedDB" / "deeper"), 0600u);
  // Outside the directory the mask rules as before.
  std::ofstream(root_ / "outside") << "z";
  // 0666 masked by 022 gives 0644, so the private rule does not reach outside the directory.
  EXPECT_EQ(mode_of(root_ / "outside"), 0644u);
  umask(before);
}

TEST_F(PrivateFiles, CreatesAMissingDirectoryWithItsParents) {
  const fs::path data = root_ / "share" / "app";
  make_private(data.string());
  EXPECT_EQ(mode_of(data), 0700u);
  // The missing parent is created too, and it gets 0700 like the directory itself.
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
}

TEST_F(PrivateFiles, ADirectoryThatCannotBeMadeIsAnError) {
  // A regular file stands where a parent directory must go, so the directory cannot be created and
  // make_private throws.
  std::ofstream(root_ / "file") << "x";
  EXPECT_THROW(make_private((root_ / "file" / "data").string()), std::runtime_error);
}

}  // namespace
}  // namespace nvt::secret
