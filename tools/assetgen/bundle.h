// Build-time side of the embedded page: reads the web directory, compresses every
// file and works out the script hashes that the served documents' policy needs.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nvt::assetgen {

struct BundledFile {
  std::string key;         // "/fonts/Inter.woff2": relative path, "/" separators, leading "/"
  std::string compressed;  // one complete, independent Brotli stream
  std::size_t original_size = 0;
};

struct Bundle {
  std::vector<BundledFile> files;  // sorted by key, byte order
  // One "'sha256-…'" per ".js" file, in the order app.js, api.js, demo.js when those
  // exist, then any other scripts by key.
  std::vector<std::string> script_hashes;
  // Every ".html" key, with the hash of each of its inline scripts in document order
  // (an empty list when it has none).
  std::map<std::string, std::vector<std::string>> document_hashes;
};

// "'sha256-<standard Base64 with padding>'" of the bytes.
std::string hash_source(std::string_view bytes);

// The text of every inline script element with content, in document order, as the
// browser's parser sees it (line endings normalised to "\n"). Scripts with a src
// attribute are skipped: their content is never run.
std::vector<std::string> inline_scripts(std::string_view html);

// Brotli, quality 11, one stream.
std::string compress(std::string_view bytes);

// Walks the directory; every regular file becomes an entry. Names starting with "."
// (editor and VCS droppings) are left out. Throws std::runtime_error on I/O failure.
Bundle build_bundle(const std::filesystem::path& web_dir);

// C++ source defining nvt::assets::detail::builtin_data() for the bundle.
void emit_source(const Bundle& bundle, std::ostream& out);

}  // namespace nvt::assetgen
