#pragma once
// The web view's data and cache directories hold the page's stored records: they are
// the person's alone.

#include <string>

namespace nvt::secret {

// Creates `dir` with its parents, makes it and everything already under it owner-only
// (directories 0700, files 0600), and has files and folders made under it later come
// out owner-only too, without touching the process's file mask. Throws
// std::runtime_error when `dir` itself cannot be created or restricted.
void make_private(const std::string& dir);

}  // namespace nvt::secret
