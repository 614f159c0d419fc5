// The page's files, stored compressed inside the executable. The table is fixed when
// the program is built; nothing is read from disk or unpacked ahead of time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvt::assets {

struct StoredAsset {
  std::string_view key;     // "/fonts/Inter.woff2": case-sensitive, leading "/"
  std::string_view stored;  // one independent Brotli stream
};

struct DocumentHashes {
  std::string_view key;                      // an ".html" key
  std::span<const std::string_view> hashes;  // "'sha256-…'" of each inline script
};

struct TableData {
  std::span<const StoredAsset> assets;
  std::span<const std::string_view> script_hashes;  // one per ".js" asset
  std::span<const DocumentHashes> documents;
};

class AssetTable {
 public:
  // The table only views `data`; it must outlive the table (the built-in data is static).
  explicit AssetTable(TableData data);

  // The decompressed bytes, decoded afresh on every call; nothing when the key is absent
  // or its stream does not decode completely.
  std::optional<std::string> lookup(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Script hash list followed by the document's own inline-script hashes.
  std::vector<std::string_view> hashes_for(std::string_view html_key) const;

  std::span<const std::string_view> script_hashes() const { return data_.script_hashes; }
  std::span<const StoredAsset> assets() const { return data_.assets; }

 private:
  TableData data_;
  std::unordered_map<std::string_view, std::string_view> by_key_;
  std::unordered_map<std::string_view, std::span<const std::string_view>> documents_;
};

// Decodes one complete Brotli stream into a buffer sized first to the stored length.
// Nothing on a corrupt or truncated stream, or on bytes after its end.
std::optional<std::string> decompress(std::string_view stored);

// The table generated from the web directory at build time.
const AssetTable& builtin_table();

namespace detail {
TableData builtin_data();  // defined by the generated source
}

}  // namespace nvt::assets
