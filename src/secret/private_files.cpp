#include "secret/private_files.h"

#include <sys/acl.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "util/owned.h"

namespace nvt::secret {

namespace fs = std::filesystem;

namespace {

constexpr auto kDirMode = fs::perms::owner_all;
constexpr auto kFileMode = fs::perms::owner_read | fs::perms::owner_write;

void free_acl(struct __acl_ext* acl) { acl_free(acl); }
using OwnedAcl = Owned<struct __acl_ext, free_acl>;

// Files and folders made inside `dir` later, by this process or the web processes,
// come out owner-only: a default access list with owner-only entries takes the place
// of the process's file mask there. The mask itself stays as the person set it, for
// the programs that links start. Where the file system keeps no access lists, the
// owner-only folders alone keep others out.
void keep_new_entries_private(const fs::path& dir) {
  OwnedAcl acl(acl_from_text("u::rwx,g::---,o::---"));
  if (acl) acl_set_file(dir.c_str(), ACL_TYPE_DEFAULT, acl.get());
}

// Creates the missing folders of `dir`, its parents included, owner-only from the start.
void create_private_directories(const fs::path& dir, std::error_code& ec) {
  fs::path path;
  for (const auto& part : dir) {
    if (part.empty()) continue;
    path /= part;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) ec.clear();
    if (ec) return;
    if (fs::is_directory(status)) continue;
    if (!fs::create_directory(path, ec) && ec) return;
    fs::permissions(path, kDirMode, fs::perm_options::replace, ec);
    if (ec) return;
  }
}

}  // namespace

void make_private(const std::string& dir) {
  std::error_code ec;
  create_private_directories(fs::path(dir).lexically_normal(), ec);
  if (!ec) fs::permissions(dir, kDirMode, fs::perm_options::replace, ec);
  if (ec) throw std::runtime_error("cannot create " + dir + ": " + ec.message());
  keep_new_entries_private(dir);

  // What an earlier run, or an older build, left with looser modes. Links are left
  // alone: changing one would change what it points to.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    const bool is_dir = fs::is_directory(status);
    const auto wanted = is_dir ? kDirMode : kFileMode;
    if ((status.permissions() & fs::perms::mask) != wanted)
      fs::permissions(it->path(), wanted, fs::perm_options::replace, entry_ec);
    if (is_dir) keep_new_entries_private(it->path());
  }
}

}  // namespace nvt::secret
