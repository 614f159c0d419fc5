#include "secret/private_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace nvt::secret {

namespace fs = std::filesystem;

namespace {

constexpr auto kDirMode = fs::perms::owner_all;
constexpr auto kFileMode = fs::perms::owner_read | fs::perms::owner_write;

}  // namespace

void make_private(const std::string& dir) {
  // The mask is process-wide and inherited by the web and network processes, which
  // write the storage files themselves.
  ::umask(077);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) fs::permissions(dir, kDirMode, fs::perm_options::replace, ec);
  if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());

  // What an earlier run, or an older build, left with looser modes. Links are left
  // alone: changing one would change what it points to.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    const auto wanted = fs::is_directory(status) ? kDirMode : kFileMode;
    if ((status.permissions() & fs::perms::mask) != wanted)
      fs::permissions(it->path(), wanted, fs::perm_options::replace, entry_ec);
  }
}

}  // namespace nvt::secret
